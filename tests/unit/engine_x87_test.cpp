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
#include "tests/support/yardstick.h"

namespace {

std::vector<Real> columns(Real xmin, Real xstep, int width) {
    std::vector<Real> cr(width);
    columnreals(xmin, xstep, width, cr.data());
    return cr;
}

// Whether the lanes should take a row: a positive limit, and values two doubles carry.
bool lanestake(const std::vector<Real>& cr, Real ci, std::int32_t maxiter) {
    if (maxiter < 1 || !fasttakes(ci)) return false;
    for (const Real v : cr) {
        if (!fasttakes(v)) return false;
    }
    return true;
}

// Compares the row, by the lanes when they take it and by the plain loop when they do not,
// with the yardstick pixel by pixel; the number of differences.
int differences(const std::vector<Real>& cr, Real ci, std::int32_t maxiter) {
    const int width = static_cast<int>(cr.size());
    std::vector<std::int32_t> counts(width, -1), lanecounts(width, -1);
    const LaneRow lanes = lanerow(cr.data(), ci, width, maxiter, lanecounts.data(), nullptr, true);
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
            ADD_FAILURE() << "cr " << printable(cr[x]) << " ci " << printable(ci) << " maxiter "
                          << maxiter << ": " << counts[x] << " instead of " << expected;
            ++wrong;
        }
    }
    return wrong;
}

class FastEngine : public testing::Test {
  protected:
    void SetUp() override {
        if (!fastengine()) {
            GTEST_SKIP() << "the x87 assembly loop is not built here: no x87 unit, or a portable "
                            "build";
        }
    }
    // Overflows and NaNs are part of these tests: the yardstick needs the traps off too.
    platform::FpuTrapsOff masked;
};

TEST_F(FastEngine, RandomRowsOfEveryScaleGiveTheYardsticksCounts) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), decade(-300.0, 300.0);
    const Real thousandth = Real(1) / 1000;
    auto anywhere = [&]() -> Real {
        switch (rng() % 3) {
            case 0:
                return Real(unit(rng)) * 2.5f;
            case 1:  // every significand bit in use
                return Real(std::copysign(std::pow(10.0, decade(rng)), unit(rng))) *
                       (Real(1) + Real(unit(rng)) / 3);
            default:
                return Real(unit(rng)) * thousandth + 0.25f;  // near the boundary, slow to decide
        }
    };
    int wrong = 0;
    for (int trial = 0; trial < 3000 && wrong < 10; ++trial) {
        const int width = 1 + static_cast<int>(rng() % 13);  // every way the three lanes end
        const std::int32_t maxiter = 1 + static_cast<std::int32_t>(rng() % 400);
        const Real xstep = rng() % 2 ? anywhere() : Real(unit(rng)) * (Real(1) / 100);
        wrong += differences(columns(anywhere(), xstep, width), anywhere(), maxiter);
    }
    EXPECT_EQ(wrong, 0);
}

// A lane ends a pixel out of line: at an escape, found one pass late; at the limit, where an
// escape in the last iteration still counts; at the ends of the chunks of cycle checks; and at
// the row's end, where lanes go idle (and an idle lane's orbit may escape too). Points past
// the cusp at -0.25 and the tip at 2 escape later the nearer they are, so that a sweep
// towards them from far away gives every count from 3 (the least a double allows) to the
// limit; rows of each width from 1 to 7 end in every way the three lanes can.
TEST_F(FastEngine, EveryWayAPixelEnds) {
    std::vector<Real> sweep;
    for (int e = 30000; e > 0; e -= 10)
        sweep.push_back(Real(-0.25) - Real(std::pow(10.0, e / 100.0)));
    for (int e = 0; e <= 9000; ++e) {
        const Real near = Real(std::pow(10.0, -e / 1000.0));
        sweep.push_back(Real(-0.25) - near);
        sweep.push_back(Real(2) + near / 1e9f);
    }
    int wrong = 0;
    for (const Real ci : {Real(0), Real(1e-3), Real(3)}) {
        for (const std::int32_t maxiter : {1, 2, 3, 32, 33, 35, 36, 37, 40, 75, 150, 1000}) {
            std::vector<std::int32_t> expected(sweep.size());
            for (std::size_t x = 0; x < sweep.size(); ++x)
                expected[x] = escapecount(sweep[x], ci, maxiter);
            for (const bool detect : {false, true}) {
                std::vector<std::int32_t> counts(sweep.size(), -1);
                ASSERT_EQ(lanerow(sweep.data(), ci, static_cast<int>(sweep.size()), maxiter,
                                  counts.data(), nullptr, detect),
                          LaneRow::finished);
                for (std::size_t x = 0; x < sweep.size() && wrong < 10; ++x) {
                    if (counts[x] == expected[x]) continue;
                    ADD_FAILURE() << "cr " << printable(sweep[x]) << " ci " << printable(ci)
                                  << " maxiter " << maxiter << " detect " << detect << ": "
                                  << counts[x] << " instead of " << expected[x];
                    ++wrong;
                }
                for (int width = 1; width <= 7; ++width) {
                    for (std::size_t at = 0; at + width <= sweep.size(); at += 997) {
                        std::vector<std::int32_t> row(width, -1);
                        ASSERT_EQ(
                            lanerow(&sweep[at], ci, width, maxiter, row.data(), nullptr, detect),
                            LaneRow::finished);
                        const std::vector<std::int32_t> want(&expected[at], &expected[at] + width);
                        if (row != want && wrong++ < 10) {
                            ADD_FAILURE() << "width " << width << " from cr "
                                          << printable(sweep[at]) << " ci " << printable(ci)
                                          << " maxiter " << maxiter << " detect " << detect;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(FastEngine, InfinitiesNaNsAndTheEdgesOfTheFormat) {
    const Real inf = realfrombits(0x7FFF, 0x8000000000000000);
    const Real nan = realfrombits(0x7FFF, 0xC000000000000000);
    const Real max = realfrombits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
    // The x87's values nearest to 1e400, 1e4000 and 1e-4940 (a denormal).
    const Real e400 = realfrombits(0x452F, 0xDA763FC8CB9FF9E6);
    const Real e4000 = realfrombits(0x73E6, 0xD1BA8323FE558C61);
    const Real e4940 = realfrombits(0x0000, 0x0000000663278E62);
    const Real zero = 0;
    const Real values[] = {inf,   -inf,         nan,    -nan,       zero, -zero,
                           1e300, Real(-1e300), 1e-300, 1e-310,     e400, -e4000,
                           max,   Real(2),      -0.75,  Real(0.25), e4940};
    // The lanes take all but the far corners, which go the plain way.
    for (const Real v : {inf, -inf, nan, zero, -zero, Real(1e300), Real(-1e300), Real(2)}) {
        EXPECT_TRUE(fasttakes(v)) << printable(v);
    }
    for (const Real v : {e400, max, e4940}) EXPECT_FALSE(fasttakes(v)) << printable(v);

    int wrong = 0;
    for (const Real xmin : values) {
        for (const Real xstep : values) {
            for (const Real ci : values) {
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
    const Real xstep = (Real(22) / 10 - Real(-1)) / 640.0f;
    const std::vector<Real> cr = columns(-1, xstep, 640);
    const Real ymax = 1.2;  // as a double, as the built-in view has it
    EXPECT_EQ(differences(cr, ymax, 75), 0);
    std::int32_t count = 0;
    ASSERT_TRUE(escaperow(&cr[48], ymax, 1, 75, &count));
    EXPECT_EQ(count, 15);
}

TEST_F(FastEngine, LimitsBelowOneStopAtOnce) {
    const Real zero = 0;
    const std::vector<Real> cr = columns(-0.5, Real(1) / 100, 4);
    for (std::int32_t maxiter : {0, -5}) {
        std::vector<std::int32_t> counts(4, -1);
        ASSERT_EQ(lanerow(cr.data(), zero, 4, maxiter, counts.data(), nullptr, true),
                  LaneRow::declined);
        ASSERT_TRUE(escaperow(cr.data(), zero, 4, maxiter, counts.data()));
        for (std::int32_t c : counts) EXPECT_EQ(c, yardstickcount(zero, zero, maxiter));
    }
}

TEST_F(FastEngine, LeavesTheTrapsAsItFoundThem) {
    // In the viewer the traps are on; a row that overflows must neither trap nor leave a
    // flag behind that would trap at the next instruction.
    platform::enablefputraps();
    const int traps = fegetexcept();
    const std::vector<Real> cr = columns(1e300, 1e300, 6);
    const Real ci = -1e300;
    std::vector<std::int32_t> counts(6);
    ASSERT_TRUE(escaperow(cr.data(), ci, 6, 75, counts.data()));
    EXPECT_EQ(fegetexcept(), traps);
    volatile long double one = 1.0L;
    EXPECT_EQ(one + one, 2.0L);
    platform::FpuTrapsOff off;
    for (int x = 0; x < 6; ++x) EXPECT_EQ(counts[x], yardstickcount(cr[x], ci, 75)) << x;
}

TEST_F(FastEngine, StopsWithinARowWhenAsked) {
    // Points at the cusp, which neither escape nor settle into a cycle within the deepest
    // limit: seconds of work, unless it stops.
    const int width = 60000;
    const Real zero = 0;
    const std::vector<Real> cr = columns(Real(-0.25), Real(1) / 1000000 / 1000000 / 1000000, width);
    std::vector<std::int32_t> counts(width);
    std::atomic<bool> stop{true};
    EXPECT_FALSE(escaperow(cr.data(), zero, width, kMaxIterLimit, counts.data(), &stop));

    stop = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
    });
    EXPECT_EQ(lanerow(cr.data(), zero, width, kMaxIterLimit, counts.data(), &stop, true),
              LaneRow::stopped);
    stopper.join();
}

}  // namespace
