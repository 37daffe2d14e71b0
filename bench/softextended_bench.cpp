// Iterations per second of the plain escape loop with the software extended real, next to
// the same loop on the x87 unit: one point that never escapes (the loop alone), and every
// pixel of the built-in view at 640x480 (short orbits, calls and bailouts included).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/softextended.h"
#include "platform/system.h"
#include "tests/extended_bytes.h"
#include "tests/yardstick.h"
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

// The sampled points as the renderer accumulates them, in both types.
Points builtinview() {
    Points p;
    p.maxiter = 75;
    const Real xstep = (defaultrange.xmax - defaultrange.xmin) / 640.0f;
    const Real ystep = (defaultrange.ymax - defaultrange.ymin) / 480.0f;
    Real cr = defaultrange.xmin, ci = defaultrange.ymax;
    for (int x = 0; x < 640; ++x, cr = xstep + cr) {
        p.cr.push_back(samebits<Hardware>(cr));
        p.softcr.push_back(samebits<SoftExtended>(cr));
    }
    for (int y = 0; y < 480; ++y, ci = ci - ystep) {
        p.ci.push_back(samebits<Hardware>(ci));
        p.softci.push_back(samebits<SoftExtended>(ci));
    }
    return p;
}

// c = 0.1 lies inside the main cardioid of z^2 - c.
Points interior() {
    return {{SoftExtended(0.1)}, {SoftExtended(0)}, {Hardware(0.1)}, {Hardware(0)}, 100000};
}

template <bool software>
void BM_EscapeLoop(benchmark::State& state) {
    if (!software && !kHasUnit) {
        state.SkipWithError("long double is not the x87 format on this processor");
        return;
    }
    const Points p = state.range(0) == 0 ? interior() : builtinview();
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
    state.SetLabel(state.range(0) == 0 ? "interior point" : "built-in view");
}

}  // namespace

BENCHMARK(BM_EscapeLoop<false>)
    ->Name("x87 long double")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLoop<true>)->Name("SoftExtended")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
