// The x87 lanes against the yardstick: every scale, the format's edges, the traps, a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/escape.h"
#include "engine/escape_x87.h"
#include "platform/system.h"
#include "tests/yardstick.h"

namespace {

std::vector<long double> columns(long double xmin, long double xstep, int width) {
    std::vector<long double> cr(width);
    columnreals(xmin, xstep, width, cr.data());
    return cr;
}

// Whether the lanes should take a row: a positive limit, and values two doubles carry.
bool lanestake(const std::vector<long double>& cr, long double ci, std::int32_t maxiter) {
    if (maxiter < 1 || !fasttakes(ci)) return false;
    for (long double v : cr) {
        if (!fasttakes(v)) return false;
    }
    return true;
}

// Compares the row, by the lanes when they take it and by the plain loop when they do not,
// with the yardstick pixel by pixel; the number of differences.
int differences(const std::vector<long double>& cr, long double ci, std::int32_t maxiter) {
    const int width = static_cast<int>(cr.size());
    std::vector<std::int32_t> counts(width, -1), lanecounts(width, -1);
    const LaneRow lanes = lanerow(cr.data(), ci, width, maxiter, lanecounts.data(), nullptr);
    EXPECT_EQ(lanes == LaneRow::declined, !lanestake(cr, ci, maxiter));
    EXPECT_NE(lanes, LaneRow::stopped);
    EXPECT_TRUE(escaperow(cr.data(), ci, width, maxiter, counts.data()));
    if (lanes == LaneRow::finished) {
        EXPECT_EQ(lanecounts, counts);
    }
    int wrong = 0;
    for (int x = 0; x < width; ++x) {
        const std::int32_t expected = yardstickcount(cr[x], ci, maxiter);
        if (counts[x] != expected) {
            ADD_FAILURE() << "cr " << cr[x] << " ci " << ci << " maxiter " << maxiter << ": "
                          << counts[x] << " instead of " << expected;
            ++wrong;
        }
    }
    return wrong;
}

class FastEngine : public testing::Test {
  protected:
    void SetUp() override {
        if (!fastengine()) GTEST_SKIP() << "built with the portable escape loop";
    }
    // Overflows and NaNs are part of these tests: the yardstick needs the traps off too.
    platform::FpuTrapsOff masked;
};

TEST_F(FastEngine, RandomRowsOfEveryScaleGiveTheYardsticksCounts) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), decade(-300.0, 300.0);
    auto anywhere = [&]() -> long double {
        switch (rng() % 3) {
            case 0:
                return unit(rng) * 2.5L;
            case 1:
                return std::copysign(std::pow(10.0L, decade(rng)), unit(rng));
            default:
                return unit(rng) * 1e-3L + 0.25L;  // near the boundary, slow to decide
        }
    };
    int wrong = 0;
    for (int trial = 0; trial < 3000 && wrong < 10; ++trial) {
        const int width = 1 + static_cast<int>(rng() % 13);  // every way the three lanes end
        const std::int32_t maxiter = 1 + static_cast<std::int32_t>(rng() % 400);
        const long double xstep = rng() % 2 ? anywhere() : unit(rng) * 1e-2L;
        wrong += differences(columns(anywhere(), xstep, width), anywhere(), maxiter);
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FastEngine, InfinitiesNaNsAndTheEdgesOfTheFormat) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double max = std::numeric_limits<long double>::max();
    const long double values[] = {inf,    -inf,    nan,     -nan,    0.0L,    -0.0L,
                                  1e300L, -1e300L, 1e-300L, 1e-310L, 1e400L,  -1e4000L,
                                  max,    2.0L,    -0.75L,  0.25L,   1e-4940L};
    // The lanes take all but the far corners, which go the plain way.
    for (long double v : {inf, -inf, nan, 0.0L, -0.0L, 1e300L, -1e300L, 2.0L}) {
        EXPECT_TRUE(fasttakes(v)) << v;
    }
    for (long double v : {1e400L, max, 1e-4940L}) EXPECT_FALSE(fasttakes(v)) << v;

    int wrong = 0;
    for (long double xmin : values) {
        for (long double xstep : values) {
            for (long double ci : values) {
                for (std::int32_t maxiter : {1, 7, 75}) {
                    wrong += differences(columns(xmin, xstep, 5), ci, maxiter);
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FastEngine, PointsThatPassThroughHugeValues) {
    // Parts between the largest double and the bailout take the exact comparison; the
    // default view's pixel (48, 0) reaches 10^3792 before it escapes in iteration 15.
    const long double xstep = (2.2L - -1.0L) / 640.0f;
    const std::vector<long double> cr = columns(-1.0L, xstep, 640);
    const long double ymax = 1.2;  // as a double, as the built-in view has it
    EXPECT_EQ(differences(cr, ymax, 75), 0);
    std::int32_t count = 0;
    ASSERT_TRUE(escaperow(&cr[48], ymax, 1, 75, &count));
    EXPECT_EQ(count, 15);
}

TEST_F(FastEngine, LimitsBelowOneStopAtOnce) {
    const std::vector<long double> cr = columns(-0.5L, 0.01L, 4);
    for (std::int32_t maxiter : {0, -5}) {
        std::vector<std::int32_t> counts(4, -1);
        ASSERT_EQ(lanerow(cr.data(), 0.0L, 4, maxiter, counts.data(), nullptr), LaneRow::declined);
        ASSERT_TRUE(escaperow(cr.data(), 0.0L, 4, maxiter, counts.data()));
        for (std::int32_t c : counts) EXPECT_EQ(c, yardstickcount(0, 0, maxiter));
    }
}

TEST_F(FastEngine, LeavesTheTrapsAsItFoundThem) {
    // In the viewer the traps are on; a row that overflows must neither trap nor leave a
    // flag behind that would trap at the next instruction.
    platform::enablefputraps();
    const int traps = fegetexcept();
    const std::vector<long double> cr = columns(1e300L, 1e300L, 6);
    std::vector<std::int32_t> counts(6);
    ASSERT_TRUE(escaperow(cr.data(), -1e300L, 6, 75, counts.data()));
    EXPECT_EQ(fegetexcept(), traps);
    volatile long double one = 1.0L;
    EXPECT_EQ(one + one, 2.0L);
    platform::FpuTrapsOff off;
    for (int x = 0; x < 6; ++x) EXPECT_EQ(counts[x], yardstickcount(cr[x], -1e300L, 75)) << x;
}

TEST_F(FastEngine, StopsWithinARowWhenAsked) {
    // Points that never escape at the deepest limit: seconds of work, unless it stops.
    const int width = 60000;
    const std::vector<long double> cr = columns(0.0L, 1e-6L, width);
    std::vector<std::int32_t> counts(width);
    std::atomic<bool> stop{true};
    EXPECT_FALSE(escaperow(cr.data(), 0.0L, width, kMaxIterLimit, counts.data(), &stop));

    stop = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
    });
    EXPECT_EQ(lanerow(cr.data(), 0.0L, width, kMaxIterLimit, counts.data(), &stop),
              LaneRow::stopped);
    stopper.join();
}

}  // namespace
