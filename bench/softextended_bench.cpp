// Iterations per second of the plain escape loop with the software extended real, next to
// the same loop on the x87 unit, to the software real's own escape loop with its fast path
// and to its rows in vector lanes, for each set of lanes the processor runs (no cycle
// detection): points that never escape (the loop alone), every pixel of the built-in view at
// 640x480 (short orbits, calls and bailouts included) and of a deep view.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/escape.h"
#include "engine/escape_soft.h"
#include "engine/softextended.h"
#include "engine/softlanes.h"
#include "platform/system.h"
#include "tests/support/extended_bytes.h"
#include "tests/support/yardstick.h"
#include "viewer/view.h"

namespace {

// The x87's own type where long double is one, for the loop on the unit.
#if __LDBL_MANT_DIG__ == 64
constexpr bool kHasUnit = true;
using Hardware = long double;
#else
constexpr bool kHasUnit = false;
using Hardware = SoftExtended;
#endif

struct Points {
    std::vector<SoftExtended> softcr, softci;
    std::vector<Hardware> cr, ci;
    std::int32_t maxiter;
};

// The sampled points of a view as the renderer accumulates them, in both types.
Points view(const Range& r, int width, int height, std::int32_t maxiter) {
    Points p;
    p.maxiter = maxiter;
    const Real xstep = (r.xmax - r.xmin) / static_cast<float>(width);
    const Real ystep = (r.ymax - r.ymin) / static_cast<float>(height);
    Real cr = r.xmin, ci = r.ymax;
    for (int x = 0; x < width; ++x, cr = xstep + cr) {
        p.cr.push_back(samebits<Hardware>(cr));
        p.softcr.push_back(samebits<SoftExtended>(cr));
    }
    for (int y = 0; y < height; ++y, ci = ci - ystep) {
        p.ci.push_back(samebits<Hardware>(ci));
        p.softci.push_back(samebits<SoftExtended>(ci));
    }
    return p;
}

// A spiral of the boundary at zoom 20 with no interior in sight: every orbit escapes, many of
// them late (the engine benchmark's deep view, at a quarter of its pixels).
Points deepview() {
    const Real x = 0.77568377, y = 0.13646737, w = 4.6566128730773926e-11;
    const Range r = {x - w / Real(2), y + w * Real(3) / Real(8), x + w / Real(2),
                     y - w * Real(3) / Real(8)};
    return view(r, 160, 120, maxiterfor(20.0f));
}

// c = 0.1 lies inside the main cardioid of z^2 - c; so does 0.1 + 0.05i, off the real axis,
// whose orbit never holds a zero. A row of 64 points there, a last place apart, so that the
// lanes have a row to fill.
Points interior(double ci) {
    Points p = {{}, {SoftExtended(ci)}, {}, {Hardware(ci)}, 100000};
    SoftExtended cr = 0.1;
    const SoftExtended ulp = SoftExtended::frombits(extendedformat::kBias - 67, 1ull << 63);
    for (int x = 0; x < 64; ++x, cr += ulp) {
        p.softcr.push_back(cr);
        p.cr.push_back(samebits<Hardware>(cr));
    }
    return p;
}

Points points(std::int64_t which) {
    switch (which) {
        case 0:
            return interior(0);
        case 1:
            return view(defaultrange, 640, 480, 75);
        case 2:
            return interior(0.05);
        default:
            return deepview();
    }
}

const char* label(std::int64_t which) {
    static const char* const labels[] = {"interior point", "built-in view",
                                         "interior, off the axis", "deep view, zoom 20"};
    return labels[which];
}

template <bool software>
void BM_EscapeLoop(benchmark::State& state) {
    if (!software && !kHasUnit) {
        state.SkipWithError("long double is not the x87 format on this processor");
        return;
    }
    const Points p = points(state.range(0));
    platform::FpuTrapsOff masked;  // as the renderer runs its loop
    for (std::size_t y = 0; y < p.ci.size(); ++y) {
        for (std::size_t x = 0; x < p.cr.size(); ++x) {
            if (yardstickcount(p.softcr[x], p.softci[y], p.maxiter) !=
                yardstickcount(p.cr[x], p.ci[y], p.maxiter)) {
                state.SkipWithError("the two loops count differently");
                return;
            }
        }
    }
    double iterations = 0;
    for (auto _ : state) {
        for (std::size_t y = 0; y < p.ci.size(); ++y) {
            for (std::size_t x = 0; x < p.cr.size(); ++x) {
                const std::int32_t n = software
                                           ? yardstickcount(p.softcr[x], p.softci[y], p.maxiter)
                                           : yardstickcount(p.cr[x], p.ci[y], p.maxiter);
                iterations += std::min(n, p.maxiter);
            }
        }
    }
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    state.SetLabel(label(state.range(0)));
}

// The same points through the software real's own loop with its fast path, without cycle
// detection (softescapecount).
void BM_FastPath(benchmark::State& state) {
    const Points p = points(state.range(0));
    platform::FpuTrapsOff masked;
    for (std::size_t y = 0; y < p.ci.size(); ++y) {
        for (std::size_t x = 0; x < p.cr.size(); ++x) {
            if (softescapecount(p.softcr[x], p.softci[y], p.maxiter) !=
                yardstickcount(p.softcr[x], p.softci[y], p.maxiter)) {
                state.SkipWithError("the fast path counts differently");
                return;
            }
        }
    }
    double iterations = 0;
    for (auto _ : state) {
        for (std::size_t y = 0; y < p.ci.size(); ++y) {
            for (std::size_t x = 0; x < p.cr.size(); ++x)
                iterations +=
                    std::min(softescapecount(p.softcr[x], p.softci[y], p.maxiter), p.maxiter);
        }
    }
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    state.SetLabel(label(state.range(0)));
}

// The same points, row by row, through the software real's lanes of one set (softlanerow).
void BM_Lanes(benchmark::State& state, SoftLanes set) {
    if (!softlanesrun(set)) {
        state.SkipWithError("this processor does not run these lanes");
        return;
    }
    const Points p = points(state.range(0));
    const int width = static_cast<int>(p.softcr.size());
    platform::FpuTrapsOff masked;
    std::vector<std::int32_t> counts(p.softcr.size());
    auto row = [&](std::size_t y) {
        return softlanerow(set, p.softcr.data(), p.softci[y], width, p.maxiter, counts.data(),
                           nullptr, false) == LaneRow::finished;
    };
    for (std::size_t y = 0; y < p.ci.size(); ++y) {
        if (!row(y)) {
            state.SkipWithError(
                "declined: on the real axis zi stays 0, which the lanes leave to "
                "the scalar loop");
            return;
        }
        for (int x = 0; x < width; ++x) {
            if (counts[x] != softescapecount(p.softcr[x], p.softci[y], p.maxiter)) {
                state.SkipWithError("the lanes count differently");
                return;
            }
        }
    }
    double iterations = 0;
    for (auto _ : state) {
        for (std::size_t y = 0; y < p.ci.size(); ++y) {
            row(y);
            for (const std::int32_t n : counts) iterations += std::min(n, p.maxiter);
        }
    }
    state.counters["iterations"] = benchmark::Counter(iterations, benchmark::Counter::kIsRate);
    state.SetLabel(std::string(label(state.range(0))) + ", " + std::to_string(softlaneswidth(set)) +
                   " lanes");
}

}  // namespace

// Before and after: the general operations (SoftExtended), then the fast path; next to the
// unit.
BENCHMARK(BM_EscapeLoop<true>)
    ->Name("SoftExtended")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastPath)
    ->Name("SoftExtended fast path")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lanes, generic, SoftLanes::generic)
    ->Name("SoftExtended lanes, generic")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lanes, avx2, SoftLanes::avx2)
    ->Name("SoftExtended lanes, AVX2")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Lanes, avx512, SoftLanes::avx512)
    ->Name("SoftExtended lanes, AVX-512")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLoop<false>)
    ->Name("x87 long double")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
