// Time until a picture is complete: drawfractal on the test double, from the first row to the
// bell, for the built-in view and a deep one, on one thread and on every core; a view
// command's frame to its picture with no pause; and the bare row computation of the same
// views without any drawing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/escape.h"
#include "platform/graphics.h"
#include "support/mouse.h"
#include "tests/support/drawing_machine.h"
#include "tests/support/memory_backend.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

struct Scene {
    Range range;
    float zoom;
};

// The built-in view, and a spiral of the boundary at a magnification of 4^18 (limit 1699).
const Scene kScenes[] = {
    {defaultrange, 2.0f},
    {{Real(0.77568377) - 2.3283064365386963e-11, Real(0.13646737) + 1.7462298274040222e-11,
      Real(0.77568377) + 2.3283064365386963e-11, Real(0.13646737) - 1.7462298274040222e-11},
     20.0f},
};

// args: scene, threads (0 = one per core)
void BM_Picture(benchmark::State& state) {
    const Scene& scene = kScenes[state.range(0)];
    DrawingMachine machine;  // a new picture asked for as soon as one is complete
    resetviewstate();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    startmouse();
    mouse().setmode(2);
    scrwidth = 640;
    scrheight = 480;
    view.xmin = scene.range.xmin;
    view.ymax = scene.range.ymax;
    view.xmax = scene.range.xmax;
    view.ymin = scene.range.ymin;
    zoom = scene.zoom;
    setrenderthreads(static_cast<int>(state.range(1)));
    for (auto _ : state) drawfractal();
    setrenderthreads(0);
    stopmouse();
    state.SetLabel(state.range(0) == 0 ? "default view" : "deep view");
}

// From a view command's frame to its complete picture with no pause (--pause 0): F10 typed at
// each bell, its frame and the built-in view's picture, until the next bell.
// args: threads (0 = one per core)
void BM_FrameToPicture(benchmark::State& state) {
    DrawingMachine machine;
    machine.askagain = false;
    machine.oncomplete = [&machine] { machine.typekey(0, 68); };  // F10
    resetviewstate();
    viewpausems = 0;
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    startmouse();
    mouse().setmode(2);
    scrwidth = 640;
    scrheight = 480;
    setrenderthreads(static_cast<int>(state.range(0)));
    for (auto _ : state) drawfractal();
    setrenderthreads(0);
    stopmouse();
    state.SetLabel("F10 at --pause 0");
}

// The escape counts of every row, spread over the given number of threads.
void BM_Rows(benchmark::State& state) {
    const Scene& scene = kScenes[state.range(0)];
    int threads = static_cast<int>(state.range(1));
    if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::int32_t maxiter = maxiterfor(scene.zoom);
    const Real xstep = (scene.range.xmax - scene.range.xmin) / 640.0f;
    const Real ystep = (scene.range.ymax - scene.range.ymin) / 480.0f;
    std::vector<Real> cr(640), ci(480);
    columnreals(scene.range.xmin, xstep, 640, cr.data());
    rowimaginaries(scene.range.ymax, ystep, 480, ci.data());
    std::vector<std::int32_t> counts(std::size_t{640} * 480);
    const std::atomic<bool> go{false};
    for (auto _ : state) {
        std::atomic<int> next{0};
        auto work = [&] {
            for (int y; (y = next.fetch_add(1)) < 480;) {
                escaperow(cr.data(), ci[y], 640, maxiter,
                          &counts[static_cast<std::size_t>(y) * 640], &go);
            }
        };
        std::vector<std::thread> pool;
        for (int i = 1; i < threads; ++i) pool.emplace_back(work);
        work();
        for (std::thread& t : pool) t.join();
        benchmark::DoNotOptimize(counts.data());
    }
    state.SetLabel(state.range(0) == 0 ? "default view" : "deep view");
}

}  // namespace

BENCHMARK(BM_Picture)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"view", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameToPicture)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Rows)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"view", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
