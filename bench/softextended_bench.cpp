// Iterations per second of the plain escape loop with the software extended real, next to
// the same loop on the x87 unit and to the software real's own escape loop with its fast path
// (no cycle detection): one point that never escapes (the loop alone), and every pixel of the
// built-in view at 640x480 (short orbits, calls and bailouts included).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/escape_soft.h"
#include "engine/softextended.h"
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

// c = 0.1 lies inside the main cardioid of z^2 - c; so does 0.1 + 0.05i, off the real axis,
// whose orbit never holds a zero (the fast path leaves zeros to the general operations).
Points interior(double ci) {
    return {{SoftExtended(0.1)}, {SoftExtended(ci)}, {Hardware(0.1)}, {Hardware(ci)}, 100000};
}

Points points(std::int64_t which) {
    return which == 0 ? interior(0) : which == 1 ? builtinview() : interior(0.05);
}

const char* label(std::int64_t which) {
    return which == 0 ? "interior point" : which == 1 ? "built-in view" : "interior, off the axis";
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

// The same points through softescapecount: the fast operations wherever they apply.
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

}  // namespace

BENCHMARK(BM_FastPath)
    ->Name("SoftExtended fast path")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLoop<false>)
    ->Name("x87 long double")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeLoop<true>)
    ->Name("SoftExtended")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
