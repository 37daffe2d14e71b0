// The software real's lanes, each set this processor runs (the scalar loop, the generic vector
// code, AVX2, AVX-512), against the general operations and escapecount: single operations on
// random operands and at their edges, orbits step by step, and the rows of random views of
// every kind, of the format's edges and of the built-in view.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/escape.h"
#include "engine/escape_soft.h"
#include "engine/picture.h"
#include "engine/softlanes.h"
#include "platform/system.h"
#include "tests/support/extended_bytes.h"
#include "tests/support/random_views.h"
#include "tests/support/softextended_differential.h"

// The sets by name in gtest's messages.
void PrintTo(SoftLanes set, std::ostream* out) {
    *out << softlanesname(set);
}

namespace {

using softescape::Part;

bool identical(SoftExtended a, SoftExtended b) {
    return a.signexponent() == b.signexponent() && a.significand() == b.significand();
}

class Lanes : public testing::TestWithParam<SoftLanes> {
  protected:
    void SetUp() override {
        if (!softlanesrun(set)) GTEST_SKIP() << softlanesname(set) << ": not on this processor";
    }
    // The rows below overflow and take NaNs, as the renderer's do, with the traps off.
    const platform::FpuTrapsOff masked;
    const SoftLanes set = GetParam();

    // The counts of a row by this set as escaperow would have them: the lanes, or, where they
    // decline the row (the scalar set among others), the scalar loop pixel by pixel.
    std::vector<std::int32_t> row(const std::vector<SoftExtended>& cr, SoftExtended ci,
                                  std::int32_t maxiter, bool detect) const {
        const int width = static_cast<int>(cr.size());
        std::vector<std::int32_t> counts(cr.size(), -1);
        const LaneRow r =
            softlanerow(set, cr.data(), ci, width, maxiter, counts.data(), nullptr, detect);
        EXPECT_NE(r, LaneRow::stopped);
        if (r == LaneRow::declined) {
            for (int x = 0; x < width; ++x)
                counts[x] = detect ? softcyclecount(cr[x], ci, maxiter)
                                   : softescapecount(cr[x], ci, maxiter);
        }
        return counts;
    }

    // A row against escapecount pixel by pixel, with cycle detection and (when both) without;
    // the number of differences, the first few reported.
    int differences(const std::vector<Real>& cr, Real ci, std::int32_t maxiter, const char* what,
                    bool both = true) const {
        std::vector<SoftExtended> soft(cr.size());
        for (std::size_t x = 0; x < cr.size(); ++x) soft[x] = samebits<SoftExtended>(cr[x]);
        int wrong = 0;
        for (const bool detect : {true, false}) {
            if (!detect && !both) break;
            const std::vector<std::int32_t> counts =
                row(soft, samebits<SoftExtended>(ci), maxiter, detect);
            for (std::size_t x = 0; x < cr.size(); ++x) {
                const std::int32_t expected = escapecount(cr[x], ci, maxiter);
                if (counts[x] != expected && ++wrong <= 5) {
                    ADD_FAILURE() << what << ", " << softlanesname(set) << (detect ? ", " : ", no ")
                                  << "detection: cr " << printable(cr[x]) << " ci " << printable(ci)
                                  << " maxiter " << maxiter << ": " << counts[x] << " instead of "
                                  << expected;
                }
            }
        }
        return wrong;
    }

    // Every row of the picture of record at width x height.
    int differences(const ViewRecord& record, int width, int height, const char* what,
                    bool both = true) const {
        const PictureRows rows =
            picturerows(record, static_cast<float>(width), static_cast<float>(height));
        int wrong = 0;
        for (int y = 0; y < rows.height() && wrong < 10; ++y)
            wrong += differences(rows.cr, rows.ci[y], rows.maxiter, what, both);
        return wrong;
    }
};

std::string setname(const testing::TestParamInfo<SoftLanes>& info) {
    switch (info.param) {
        case SoftLanes::scalar:
            return "Scalar";
        case SoftLanes::generic:
            return "Generic";
        case SoftLanes::avx2:
            return "Avx2";
        case SoftLanes::avx512:
            return "Avx512";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(EachSet, Lanes,
                         testing::Values(SoftLanes::scalar, SoftLanes::generic, SoftLanes::avx2,
                                         SoftLanes::avx512),
                         setname);

// a + b, a - b and a * b in the lanes against the general operations, for the pairs the lanes
// take; how many they take.
struct Tally {
    int taken = 0, wrong = 0;
};

Tally compareoperations(SoftLanes set, const std::vector<SoftExtended>& a,
                        const std::vector<SoftExtended>& b) {
    std::vector<Part> pa, pb;
    for (std::size_t i = 0; i < a.size(); ++i) {
        pa.push_back(softescape::unpack(a[i]));
        pb.push_back(softescape::unpack(b[i]));
    }
    const int n = static_cast<int>(a.size());
    Tally tally;
    for (const char op : {'+', '-', '*'}) {
        std::vector<Part> result(a.size());
        std::unique_ptr<bool[]> taken(new bool[a.size()]);
        softlanesoperate(set, op, pa.data(), pb.data(), result.data(), taken.get(), n);
        for (int i = 0; i < n; ++i) {
            if (!taken[i]) continue;
            ++tally.taken;
            const SoftExtended general = op == '+'   ? a[i] + b[i]
                                         : op == '-' ? a[i] - b[i]
                                                     : a[i] * b[i];
            const SoftExtended lanes = softescape::pack(result[i]);
            if (!identical(lanes, general) && ++tally.wrong <= 5) {
                ADD_FAILURE() << softlanesname(set) << ": " << differential::hex(a[i]) << " " << op
                              << " " << differential::hex(b[i]) << ": lanes "
                              << differential::hex(lanes) << ", general "
                              << differential::hex(general);
            }
        }
    }
    return tally;
}

TEST_P(Lanes, OperationsGiveTheGeneralBits) {
    if (set == SoftLanes::scalar) GTEST_SKIP() << "the scalar loop's operations: SoftwareLoop";
    differential::Random r(34);
    std::vector<SoftExtended> a, b;
    for (int i = 0; i < 300000; ++i) {
        a.push_back(differential::fastoperand(r));
        b.push_back(r.coin() ? differential::fastoperand(r)
                             : differential::partner(r, '+', a.back()));
        if (!softescape::fast(softescape::unpack(b.back())))
            b.back() = differential::fastoperand(r);
    }
    const Tally random = compareoperations(set, a, b);
    EXPECT_EQ(random.wrong, 0);
    // Zeros (one operand in sixteen), exact cancellations and a few carries are left to the
    // scalar path, and nothing else.
    EXPECT_GT(random.taken, 3 * 300000 * 80 / 100);

    a.clear();
    b.clear();
    for (const differential::Pair& p : differential::edgepairs()) {
        for (const SoftExtended y : {p.b, -p.b}) {
            a.insert(a.end(), {p.a, y});
            b.insert(b.end(), {y, p.a});
        }
    }
    EXPECT_EQ(compareoperations(set, a, b).wrong, 0);
}

// Orbits step by step near the boundary, all of them in one call per step: the lanes' iteration
// wherever they take it against the general one.
TEST_P(Lanes, IterationsFollowTheGeneralOnes) {
    if (set == SoftLanes::scalar) GTEST_SKIP() << "the scalar loop's iterations: SoftwareLoop";
    differential::Random r(35);
    const int n = 2000;
    std::vector<SoftExtended> cr, ci, zr(n), zi(n);
    for (int i = 0; i < n; ++i) {
        const double x = -0.75 + static_cast<double>(r() >> 11) * 0x1p-53 * 2.0;
        const double y = static_cast<double>(r() >> 11) * 0x1p-53;
        cr.push_back(SoftExtended(x) + SoftExtended(static_cast<double>(r() >> 11) * 0x1p-110));
        ci.push_back(SoftExtended(y));
    }
    std::vector<Part> pzr(n), pzi(n), ncr(n), nci(n);
    for (int i = 0; i < n; ++i) {
        ncr[i] = softescape::unpack(-cr[i]);
        nci[i] = softescape::unpack(-ci[i]);
    }
    std::unique_ptr<bool[]> taken(new bool[n]);
    long steps = 0;
    int wrong = 0;
    for (int k = 0; k < 200 && wrong < 10; ++k) {
        for (int i = 0; i < n; ++i) {
            pzr[i] = softescape::unpack(zr[i]);
            pzi[i] = softescape::unpack(zi[i]);
        }
        softlanesiterate(set, pzr.data(), pzi.data(), ncr.data(), nci.data(), taken.get(), n);
        for (int i = 0; i < n; ++i) {
            const SoftExtended two = 2;
            const SoftExtended r2 = (zr[i] + zi[i]) * (zr[i] - zi[i]) - cr[i];
            const SoftExtended i2 = (two * zr[i]) * zi[i] - ci[i];
            if (taken[i]) {
                ++steps;
                if (!identical(softescape::pack(pzr[i]), r2) ||
                    !identical(softescape::pack(pzi[i]), i2)) {
                    ADD_FAILURE() << "c " << differential::hex(cr[i]) << " "
                                  << differential::hex(ci[i]) << " step " << k;
                    ++wrong;
                }
            }
            // Escaped orbits start again, so that every step has orbits of every age.
            const bool escaped = !(r2 < SoftExtended(1e300)) || !(i2 < SoftExtended(1e300));
            zr[i] = escaped ? SoftExtended() : r2;
            zi[i] = escaped ? SoftExtended() : i2;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(steps, 200L * n / 2);
}

TEST_P(Lanes, RowsOfRandomViewsOfEveryKindGiveEscapecount) {
    std::mt19937_64 rng(34);
    int wrong = 0;
    for (const SampleView& v : randomviews(rng, 6)) {
        wrong += differences(v.record, v.width, v.height, v.kind);
        if (wrong > 10) break;
    }
    EXPECT_EQ(wrong, 0);
}

// Every pixel of the built-in view at 640x480, with cycle detection as the renderer has it:
// short orbits through huge values, handed back beyond the lanes' reach, an interior that
// settles, and a lane taking the next pixel at nearly every step.
TEST_P(Lanes, TheBuiltInViewGivesEscapecount) {
    EXPECT_EQ(differences(kBuiltinView, 640, 480, "built-in view", false), 0);
}

// Rows from the format's edges: infinities, NaNs, zeros, denormals, values beyond the doubles
// and beyond the lanes' reach, at the columns or as ci, with the smallest limits.
TEST_P(Lanes, InfinitiesNaNsZerosAndTheEdgesOfTheFormat) {
    const Real inf = realfrombits(0x7FFF, 0x8000000000000000);
    const Real nan = realfrombits(0x7FFF, 0xC000000000000000);
    const Real max = realfrombits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
    const Real e400 = realfrombits(0x452F, 0xDA763FC8CB9FF9E6);         // nearest 1e400
    const Real e4000 = realfrombits(0x73E6, 0xD1BA8323FE558C61);        // nearest 1e4000
    const Real e4940 = realfrombits(0x0000, 0x0000000663278E62);        // a denormal
    const Real tiny = realfrombits(0x3FFF - 9000, 0x8000000000000000);  // 2^-9000
    const Real zero = 0;
    const Real values[] = {inf,  -inf,   nan, zero,    -zero, Real(1e300), Real(-1e300), 1e-300,
                           e400, -e4000, max, Real(2), -0.75, Real(0.25),  e4940,        tiny};
    int wrong = 0;
    for (const Real xmin : values) {
        for (const Real xstep : values) {
            for (const Real ci : values) {
                for (const std::int32_t maxiter : {1, 2, 75}) {
                    std::vector<Real> cr(5);
                    columnreals(xmin, xstep, 5, cr.data());
                    wrong += differences(cr, ci, maxiter, "the format's edges");
                }
            }
        }
        if (wrong > 10) break;
    }
    // The same values among ordinary columns, which the lanes take around them.
    std::vector<Real> mixed;
    for (const Real v : values) mixed.insert(mixed.end(), {Real(-0.75), v, Real(0.3), -v});
    for (const Real ci : {Real(0.1), Real(-0.3), Real(1e-20)})
        wrong += differences(mixed, ci, 500, "mixed columns");
    EXPECT_EQ(wrong, 0);
}

// Orbits the lanes cannot carry on, which the scalar loop finishes from their state: a first
// iteration whose parts are equal (their difference cancels), orbits through zero, and rows
// whose ci is on or next to the real axis.
TEST_P(Lanes, OrbitsHandedToTheScalarLoop) {
    std::vector<Real> cr;
    for (int k = -40; k <= 40; ++k) cr.push_back(Real(k) / 32);
    int wrong = 0;
    for (const Real ci : {Real(0.5), Real(-0.25), Real(1.0), Real(0.03125), Real(1e-18),
                          realfrombits(0x3FFF - 70, 0x8000000000000000)}) {
        wrong += differences(cr, ci, 300, "handed back");
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(Lanes, DeclinesWhatTheScalarLoopTakes) {
    if (set == SoftLanes::scalar) {
        const SoftExtended cr = 0.25;
        std::int32_t count = -1;
        EXPECT_EQ(softlanerow(set, &cr, SoftExtended(0.5), 1, 75, &count, nullptr, true),
                  LaneRow::declined);
        EXPECT_EQ(count, -1);
        return;
    }
    const std::vector<SoftExtended> cr = {SoftExtended(-0.5), SoftExtended(0.25), 1.5};
    const SoftExtended ci = 0.125;
    std::vector<std::int32_t> counts(3, -1);
    // A limit below 1, and a ci the lanes do not hold: zeros, NaNs, infinities, denormals,
    // values beyond their reach. Nothing written.
    for (const std::int32_t maxiter : {0, -5}) {
        EXPECT_EQ(softlanerow(set, cr.data(), ci, 3, maxiter, counts.data(), nullptr, true),
                  LaneRow::declined);
    }
    for (const SoftExtended c :
         {SoftExtended(), -SoftExtended(), SoftExtended::frombits(0x7FFF, 0xC000000000000000),
          SoftExtended::frombits(0xFFFF, 0x8000000000000000), SoftExtended::frombits(0, 1),
          SoftExtended::frombits(0x73E6, 0xD1BA8323FE558C61)}) {
        EXPECT_EQ(softlanerow(set, cr.data(), c, 3, 75, counts.data(), nullptr, true),
                  LaneRow::declined)
            << differential::hex(c);
    }
    EXPECT_EQ(counts, std::vector<std::int32_t>(3, -1));
    EXPECT_EQ(softlanerow(set, cr.data(), ci, 0, 75, counts.data(), nullptr, true),
              LaneRow::finished);
}

TEST_P(Lanes, StopsWithinARowWhenAsked) {
    if (set == SoftLanes::scalar) GTEST_SKIP() << "the scalar set takes no row";
    // Points at the cusp, which neither escape nor settle into a cycle within the deepest
    // limit: seconds of work, unless it stops.
    const int width = 60000;
    std::vector<SoftExtended> cr(width);
    const SoftExtended step = SoftExtended::frombits(0x3FFF - 60, 0x8000000000000000);
    SoftExtended c = -0.25;
    for (SoftExtended& v : cr) v = c = c + step;
    const SoftExtended ci = SoftExtended::frombits(0x3FFF - 62, 0x8000000000000000);
    std::vector<std::int32_t> counts(width);
    std::atomic<bool> stop{true};
    EXPECT_EQ(softlanerow(set, cr.data(), ci, width, kMaxIterLimit, counts.data(), &stop, false),
              LaneRow::stopped);
    stop = false;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop = true;
    });
    EXPECT_EQ(softlanerow(set, cr.data(), ci, width, kMaxIterLimit, counts.data(), &stop, false),
              LaneRow::stopped);
    stopper.join();
}

// The rows escaperow gives with each set in use (the portable build's own loop, where the
// scalar set leaves every row to the pixel-by-pixel loop).
TEST_P(Lanes, EscaperowTakesTheSetInUse) {
    if (fastengine()) GTEST_SKIP() << "the x87 lanes take the rows in this build";
    const SoftLanes before = softlanesinuse();
    usesoftlanes(set);
    ASSERT_EQ(softlanesinuse(), set);
    const PictureRows rows = picturerows(kBuiltinView, 160.0f, 120.0f);
    std::vector<std::int32_t> counts(rows.cr.size());
    int wrong = 0;
    for (int y = 0; y < rows.height(); ++y) {
        ASSERT_TRUE(
            escaperow(rows.cr.data(), rows.ci[y], rows.width(), rows.maxiter, counts.data()));
        for (int x = 0; x < rows.width(); ++x)
            wrong += counts[x] != escapecount(rows.cr[x], rows.ci[y], rows.maxiter);
    }
    usesoftlanes(before);
    EXPECT_EQ(wrong, 0);
}

// Where the processor runs the set, it is there to take; the fastest is what the rows take
// unless told otherwise.
TEST(LaneSets, TheFastestRunsHere) {
    EXPECT_TRUE(softlanesrun(SoftLanes::scalar));
    EXPECT_TRUE(softlanesrun(SoftLanes::generic));
    EXPECT_TRUE(softlanesrun(fastestsoftlanes()));
    EXPECT_EQ(softlanesinuse(), fastestsoftlanes());
#if defined(__x86_64__)
    EXPECT_EQ(softlanesrun(SoftLanes::avx512),
              __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512cd"));
    if (softlanesrun(SoftLanes::avx512)) {
        EXPECT_EQ(fastestsoftlanes(), SoftLanes::avx512);
    }
#else
    EXPECT_FALSE(softlanesrun(SoftLanes::avx2));
    EXPECT_FALSE(softlanesrun(SoftLanes::avx512));
    EXPECT_EQ(fastestsoftlanes(), SoftLanes::generic);
#endif
}

}  // namespace
