// Iterations per second of the plain escape loop with the software extended real, next to
// the same loop on the x87 unit: one point that never escapes (the loop alone), and every
// pixel of the built-in view at 640x480 (short orbits, calls and bailouts included).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/softextended.h"
#include "platform/system.h"
#include "tests/softyardstick.h"
#include "tests/yardstick.h"
#include "viewer/view.h"

namespace {

struct Points {
    std::vector<SoftExtended> softcr, softci;
    std::vector<long double> cr, ci;
    std::int32_t maxiter;
};

SoftExtended soft(long double v) {
    unsigned char bytes[10];
    extendedtobytes(v, bytes);
    return SoftExtended::frombytes(bytes);
}

// The sampled points as the renderer accumulates them, in both types.
Points builtinview() {
    Points p;
    p.maxiter = 75;
    const long double xstep = (defaultrange.xmax - defaultrange.xmin) / 640.0f;
    const long double ystep = (defaultrange.ymax - defaultrange.ymin) / 480.0f;
    long double cr = defaultrange.xmin, ci = defaultrange.ymax;
    for (int x = 0; x < 640; ++x, cr = xstep + cr) p.cr.push_back(cr);
    for (int y = 0; y < 480; ++y, ci = ci - ystep) p.ci.push_back(ci);
    for (long double v : p.cr) p.softcr.push_back(soft(v));
    for (long double v : p.ci) p.softci.push_back(soft(v));
    return p;
}

// c = 0.1 lies inside the main cardioid of z^2 - c.
Points interior() {
    return {{soft(0.1L)}, {soft(0.0L)}, {0.1L}, {0.0L}, 100000};
}

template <bool software>
void BM_EscapeLoop(benchmark::State& state) {
    const Points p = state.range(0) == 0 ? interior() : builtinview();
    platform::FpuTrapsOff masked;  // as the renderer runs its loop
    for (std::size_t y = 0; y < p.ci.size(); ++y) {
        for (std::size_t x = 0; x < p.cr.size(); ++x) {
            if (softyardstickcount(p.softcr[x], p.softci[y], p.maxiter) !=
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
                                           ? softyardstickcount(p.softcr[x], p.softci[y], p.maxiter)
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
