// Cycle detection and shared columns change no count: the rows against escapecount run in full,
// for random views of every kind, and the zero-sign and NaN argument the detection rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/escape.h"
#include "engine/escape_soft.h"
#include "engine/picture.h"
#include "platform/system.h"
#include "tests/support/extended_bytes.h"
#include "tests/support/random_views.h"
#include "tests/support/yardstick.h"

namespace {

// The counts of the rows as escaperow gives them (the lanes or the plain loop, detection on)
// against escapecount pixel by pixel; the number of differences.
int differences(const SampleView& v) {
    const PictureRows rows =
        picturerows(v.record, static_cast<float>(v.width), static_cast<float>(v.height));
    std::vector<std::int32_t> counts(static_cast<std::size_t>(rows.width()));
    int wrong = 0;
    for (int y = 0; y < rows.height(); ++y) {
        EXPECT_TRUE(
            escaperow(rows.cr.data(), rows.ci[y], rows.width(), rows.maxiter, counts.data()));
        const platform::FpuTrapsOff masked;
        for (int x = 0; x < rows.width(); ++x) {
            const std::int32_t full = escapecount(rows.cr[x], rows.ci[y], rows.maxiter);
            const std::int32_t cycle = cyclecount(rows.cr[x], rows.ci[y], rows.maxiter);
            if (counts[x] != full || cycle != full) {
                ADD_FAILURE() << v.kind << " view, cr " << printable(rows.cr[x]) << " ci "
                              << printable(rows.ci[y]) << " maxiter " << rows.maxiter << ": row "
                              << counts[x] << ", cyclecount " << cycle << ", escapecount " << full;
                ++wrong;
            }
        }
    }
    return wrong;
}

TEST(CycleDetection, RandomViewsOfEveryKindKeepEveryCount) {
    ASSERT_TRUE(cycledetection());
    std::mt19937_64 rng(21);
    int wrong = 0;
    for (const SampleView& v : randomviews(rng, 8)) {
        wrong += differences(v);
        if (wrong > 10) break;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CycleDetection, NeighboursSharingARealShareTheCount) {
    // 2^-70 steps at 1.5: each real of the format is some sixty columns in a row.
    const Real xmin = 1.5;
    const Real xstep = realfrombits(0x3FFF - 70, 0x8000000000000000);
    std::vector<Real> cr(200);
    columnreals(xmin - xstep * 100, xstep, 200, cr.data());
    int runs = 1;
    for (std::size_t x = 1; x < cr.size(); ++x) runs += !samereal(cr[x], cr[x - 1]);
    ASSERT_LT(runs, 10);
    std::vector<std::int32_t> counts(cr.size());
    for (const Real ci : {Real(0.0), Real(0.03), Real(0.5)}) {
        ASSERT_TRUE(escaperow(cr.data(), ci, 200, 500, counts.data()));
        const platform::FpuTrapsOff masked;
        for (std::size_t x = 0; x < cr.size(); ++x)
            EXPECT_EQ(counts[x], escapecount(cr[x], ci, 500)) << x;
    }
}

// The argument of cyclecount: equal operands, +0 and -0 among them, give equal results (or
// both NaN) in every operation of the loop and the same outcome in its test, so two states
// that compare equal have the same future; a NaN equals nothing, itself included.
TEST(CycleDetection, ZerosOfEitherSignAndNaNs) {
    const platform::FpuTrapsOff masked;
    const Real zero = 0, inf = realfrombits(0x7FFF, 0x8000000000000000);
    const Real nan = realfrombits(0x7FFF, 0xC000000000000000);
    const Real values[] = {zero, -zero, Real(2), Real(-0.75), Real(1e-300), inf, -inf, nan};
    auto same = [](Real a, Real b) { return a == b || (a != a && b != b); };
    for (const Real a : values) {
        for (const Real b : values) {
            // Each operand, and its twin with the other zero when it is a zero.
            const Real a2 = a == zero ? -a : a, b2 = b == zero ? -b : b;
            for (const auto& [r, r2] : {std::pair{a + b, a2 + b2}, std::pair{a - b, a2 - b2},
                                        std::pair{a * b, a2 * b2}}) {
                EXPECT_TRUE(same(r, r2)) << printable(a) << " " << printable(b);
                EXPECT_EQ(r < kBailout, r2 < kBailout);
            }
        }
    }
    EXPECT_TRUE(zero == -zero);
    EXPECT_FALSE(nan == nan);
    // Points whose orbits hold zeros or fail at once: the detection finds the zeros' cycle and
    // never a NaN's.
    const struct {
        Real cr, ci;
    } points[] = {{zero, zero}, {-zero, zero},   {zero, -zero},      {-zero, -zero},
                  {nan, zero},  {zero, nan},     {inf, zero},        {-inf, zero},
                  {zero, inf},  {Real(2), zero}, {Real(-0.25), zero}};
    for (const auto& p : points) {
        for (const std::int32_t maxiter : {0, 1, 2, 75, kMaxIterLimit}) {
            const std::int32_t full = escapecount(p.cr, p.ci, maxiter);
            EXPECT_EQ(cyclecount(p.cr, p.ci, maxiter), full)
                << printable(p.cr) << " " << printable(p.ci) << " " << maxiter;
            std::int32_t row = -1;
            ASSERT_TRUE(escaperow(&p.cr, p.ci, 1, maxiter, &row));
            EXPECT_EQ(row, full);
        }
    }
}

// The software real's loop, fast operations and all, against the general operations' loop.
TEST(CycleDetection, SoftwareLoopAgreesWithTheGeneralOne) {
    const platform::FpuTrapsOff masked;
    std::mt19937_64 rng(11);
    int wrong = 0;
    for (const SampleView& v : randomviews(rng, 3)) {
        const PictureRows rows =
            picturerows(v.record, static_cast<float>(v.width), static_cast<float>(v.height));
        for (int y = 0; y < rows.height() && wrong < 10; ++y) {
            for (int x = 0; x < rows.width(); ++x) {
                const SoftExtended cr = samebits<SoftExtended>(rows.cr[x]);
                const SoftExtended ci = samebits<SoftExtended>(rows.ci[y]);
                const std::int32_t general = yardstickcount(cr, ci, rows.maxiter);
                const std::int32_t fast = softescapecount(cr, ci, rows.maxiter);
                const std::int32_t cycle = softcyclecount(cr, ci, rows.maxiter);
                if (fast != general || cycle != general) {
                    ADD_FAILURE() << v.kind << " view: " << fast << ", " << cycle << " instead of "
                                  << general;
                    ++wrong;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
