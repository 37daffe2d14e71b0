// The escape loop's speed: a plain single-threaded loop kept here as the yardstick, against
// the engine on one thread without and with cycle detection and on every core, for the
// built-in view, for views whose large interior regions make every limit count, for a deep one
// with almost no interior and for one whose columns share their reals; then the peak memory of
// a 20000x15000 export; and the x87 lanes' cycles per iteration, against a chain of dependent
// adds timed in the same run (these machines have no cycle counter to read).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/escape.h"
#include "engine/escape_x87.h"
#include "engine/picture.h"
#include "platform/system.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/yardstick.h"

namespace {

struct Scene {
    const char* name;
    Range range;
    float zoom;
    int width, height;
};

// The main cardioid and the largest bulb with the boundary around them: about half the
// pixels never escape and cost the whole limit.
constexpr Range kInterior = {-0.5, 0.675, 1.3, -0.675};

// A view w wide and 3/4 w high around (x, y).
Range around(double x, double y, double w) {
    return {Real(x) - Real(w / 2), Real(y) + Real(w * 3 / 8), Real(x) + Real(w / 2),
            Real(y) - Real(w * 3 / 8)};
}

const Scene kScenes[] = {
    {"built-in view", kBuiltinView.range, 2.0f, 640, 480},
    {"interior, zoom 10", kInterior, 10.0f, 640, 480},
    {"interior, zoom 20", kInterior, 20.0f, 320, 240},
    {"interior, zoom 30", kInterior, 30.0f, 320, 240},
    // Inside the minibrot of period 11 at 1.99999647033500869 (size 3.4e-12), a view
    // a third of its size around the centre: every pixel black, most of them settling soon.
    {"minibrot, zoom 22", around(1.9999964703350087, 0.0, 1.2e-12), 22.0f, 320, 240},
    // A spiral of the boundary, no interior in sight: every orbit escapes, many late.
    {"spiral, zoom 20", around(0.77568377, 0.13646737, 4.6566128730773926e-11), 20.0f, 320, 240},
    // Deep enough that some fifty neighbouring columns share one real.
    {"shared columns, zoom 33", around(0.77568377, 0.13646737, 7.4e-19), 33.0f, 320, 240},
};

using Counts = std::vector<std::int32_t>;

void yardstick(const PictureRows& rows, Counts& counts) {
    for (int y = 0; y < rows.height(); ++y) {
        for (int x = 0; x < rows.width(); ++x) {
            counts[static_cast<std::size_t>(y) * rows.width() + x] =
                yardstickcount(rows.cr[x], rows.ci[y], rows.maxiter);
        }
    }
}

// The iterations that the plain loop with cycle detection runs for one point (cyclecount).
std::int64_t detectediterations(Real cr, Real ci, std::int32_t maxiter) {
    const Real two = 2;
    Real zr = 0, zi = 0, savedzr = 0, savedzi = 0;
    std::int64_t saveat = 1;
    std::int32_t n = 0;
    while (n < maxiter) {
        ++n;
        const Real r = (zr + zi) * (zr - zi) - cr;
        if (!(r < kBailout)) break;
        zi = (two * zr) * zi - ci;
        zr = r;
        if (!(zi < kBailout)) break;
        if (zr == savedzr && zi == savedzi) break;
        if (n == saveat) {
            savedzr = zr;
            savedzi = zi;
            saveat = nextsave(saveat);
        }
    }
    return n;
}

void engineonethread(const PictureRows& rows, Counts& counts) {
    const std::atomic<bool> go{false};
    for (int y = 0; y < rows.height(); ++y) {
        escaperow(rows.cr.data(), rows.ci[y], rows.width(), rows.maxiter,
                  &counts[static_cast<std::size_t>(y) * rows.width()], &go);
    }
}

// As quor-render computes: rows on every core, handed over in order.
void engineallthreads(const PictureRows& rows, Counts& counts) {
    RowPipeline pipeline(rows, 0, RowPipeline::Consumer::computes);
    for (int y = 0; y < rows.height(); ++y) {
        const std::int32_t* row = pipeline.nextrow();
        std::copy(row, row + rows.width(), &counts[static_cast<std::size_t>(y) * rows.width()]);
    }
}

// The best of a few runs: the machine may be busy with other work now and then.
double besttime(const std::function<void()>& run) {
    double best = 1e300;
    double spent = 0;
    for (int i = 0; i < 3 || (spent < 1.0 && i < 20); ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s);
        spent += s;
    }
    return best;
}

void benchscene(const Scene& scene, int cores) {
    const PictureRows rows = picturerows({scene.range, scene.zoom}, static_cast<float>(scene.width),
                                         static_cast<float>(scene.height));
    const std::size_t pixels = static_cast<std::size_t>(rows.width()) * rows.height();
    Counts plain(pixels), one(pixels), all(pixels);

    Counts without(pixels);
    const double tplain = besttime([&] { yardstick(rows, plain); });
    setcycledetection(false);
    const double twithout = besttime([&] { engineonethread(rows, without); });
    setcycledetection(true);
    const double tone = besttime([&] { engineonethread(rows, one); });
    const double tall = besttime([&] { engineallthreads(rows, all); });

    double iterations = 0, detected = 0;
    for (std::int32_t n : plain) iterations += std::min(n, rows.maxiter);
    for (int y = 0; y < rows.height(); ++y) {
        for (int x = 0; x < rows.width(); ++x)
            detected +=
                static_cast<double>(detectediterations(rows.cr[x], rows.ci[y], rows.maxiter));
    }
    std::size_t black = 0;
    for (std::int32_t n : plain) black += n > rows.maxiter;
    const bool identical = plain == one && plain == all && plain == without;
    std::printf(
        "%s, %dx%d, maxiter %d, %.0f%% black: %.1f million iterations, %.1f million with "
        "cycle detection; counts %s\n",
        scene.name, rows.width(), rows.height(), rows.maxiter,
        100.0 * static_cast<double>(black) / static_cast<double>(pixels), iterations / 1e6,
        detected / 1e6, identical ? "identical" : "DIFFERENT");
    const struct {
        std::string what;
        double seconds;
    } lines[] = {{"yardstick, 1 thread", tplain},
                 {"engine, no detection", twithout},
                 {"engine, 1 thread", tone},
                 {"engine, " + std::to_string(cores) + " threads", tall}};
    for (const auto& l : lines) {
        std::printf("  %-22s %8.4f s  %7.1f M it/s  %6.2f ns/it  %5.2fx\n", l.what.c_str(),
                    l.seconds, iterations / l.seconds / 1e6, l.seconds * 1e9 / iterations,
                    tplain / l.seconds);
    }
    std::fflush(stdout);
}

#ifdef __x86_64__
// The time of one cycle: a chain of dependent integer adds, one cycle each on every x86-64
// processor, its loop counter running beside it. The best of a few runs, taken between the
// runs it calibrates so that both see the same clock.
double secondspercycle() {
    constexpr std::int64_t kRounds = 1000000;
    constexpr int kAddsPerRound = 100;
    std::int64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    std::int64_t rounds = kRounds;
    asm volatile(
        "1:\n\t"
        ".rept %c[adds]\n\tadd $1, %[sum]\n\t.endr\n\t"
        "sub $1, %[rounds]\n\t"
        "jnz 1b"
        : [sum] "+r"(sum), [rounds] "+r"(rounds)
        : [adds] "i"(kAddsPerRound)
        : "cc");
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return s / static_cast<double>(kRounds * kAddsPerRound);
}

// The lanes alone on one thread, row by row, without cycle detection (so that every
// iteration the plain loop counts is run) and with it, as escaperow runs them; iterations
// are the plain loop's, and the counts must be its own.
void benchlanecycles(const Scene& scene) {
    const PictureRows rows = picturerows({scene.range, scene.zoom}, static_cast<float>(scene.width),
                                         static_cast<float>(scene.height));
    const std::size_t pixels = static_cast<std::size_t>(rows.width()) * rows.height();
    Counts plain(pixels), lanes(pixels);
    yardstick(rows, plain);
    double iterations = 0;
    for (std::int32_t n : plain) iterations += std::min(n, rows.maxiter);

    const platform::FpuTrapsOff masked;
    bool identical = true;
    auto run = [&](bool detect) {
        for (int y = 0; y < rows.height(); ++y) {
            std::int32_t* row = &lanes[static_cast<std::size_t>(y) * rows.width()];
            identical &= lanerow(rows.cr.data(), rows.ci[y], rows.width(), rows.maxiter, row,
                                 nullptr, detect) == LaneRow::finished;
        }
        identical &= lanes == plain;
    };
    // Single runs between two timings of the add chain, each run in cycles of the faster one
    // beside it, and the fewest cycles of all rounds: another program busy on the same core
    // now and then slows a run down, never speeds one up, and a clock that changes between
    // rounds changes both.
    auto seconds = [](const std::function<void()>& f) {
        const auto start = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double without = 1e300, with = 1e300, fastest = 1e300;
    double cycle = secondspercycle();
    for (int round = 0; round < 15; ++round) {
        const double t0 = seconds([&] { run(false); });
        const double c1 = secondspercycle();
        const double t1 = seconds([&] { run(true); });
        const double c2 = secondspercycle();
        without = std::min(without, t0 / std::min(cycle, c1));
        with = std::min(with, t1 / std::min(c1, c2));
        fastest = std::min({fastest, cycle, c1, c2});
        cycle = c2;
    }
    std::printf(
        "x87 lanes: %.2f cycles per iteration, %.2f with cycle detection (%s, %dx%d, maxiter "
        "%d, %.1f million iterations; %.2f GHz by the add chain; counts %s)\n",
        without / iterations, with / iterations, scene.name, rows.width(), rows.height(),
        rows.maxiter, iterations / 1e6, 1e-9 / fastest, identical ? "identical" : "DIFFERENT");
    std::fflush(stdout);
}
#endif

// quor-render lives one level above the benchmark programs in a build.
std::string renderpath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "quor-render").string();
}

// The export itself, in dir, where quor-render runs as well.
void bigexport(const std::string& render, const std::string& dir) {
    const ViewBytes bytes = encodeview({{2.5, 1.5, 6.5, -1.5}, 2.0f});
    const std::string viewpath = dir + "/outside.qrg";
    if (std::FILE* f = std::fopen(viewpath.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string output = dir + "/big.png";
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        execl(render.c_str(), render.c_str(), "--size", "20000x15000", "-o", output.c_str(),
              viewpath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code error;
    const auto size = std::filesystem::file_size(output, error);
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::printf("20000x15000 export: peak memory %.1f MB, %.1f s, PNG of %.1f MB\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0, seconds,
                    error ? 0.0 : static_cast<double>(size) / 1e6);
    } else {
        std::printf("20000x15000 export: quor-render failed\n");
    }
}

// A picture of 300 million pixels that escape within a few iterations: what is measured is
// the memory of streaming the rows out, not the escape loop.
void benchbigexport() {
    const std::string render = renderpath();
    if (access(render.c_str(), X_OK) != 0) {
        std::printf("20000x15000 export: %s not built\n", render.c_str());
        return;
    }
    try {
        const ScratchDir dir("quor-bench");
        bigexport(render, dir.string());
    } catch (const std::filesystem::filesystem_error& error) {
        std::printf("20000x15000 export: %s\n", error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    bool cyclesonly = false;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) quick = true;  // without the big export
        if (std::strncmp(argv[i], "--views=", 8) == 0) only = argv[i] + 8;  // names containing it
        if (std::strcmp(argv[i], "--cycles") == 0) cyclesonly = true;  // the lanes' cycles alone
    }
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::printf("escape loop: %s engine, %d cores; times are the best of several runs\n\n",
                fastengine() ? "x87 assembly" : "portable", cores);
#ifdef __x86_64__
    // The built-in view, where pixels come and go every few iterations, and a deep one where
    // the loop itself is all.
    if (fastengine()) {
        for (const Scene& scene : kScenes) {
            const std::string name = scene.name;
            if (name == "built-in view" || name == "spiral, zoom 20") benchlanecycles(scene);
        }
        std::printf("\n");
    }
#endif
    if (cyclesonly) return 0;
    for (const Scene& scene : kScenes) {
        if (std::string(scene.name).find(only) != std::string::npos) benchscene(scene, cores);
    }
    std::printf("\n");
    if (!quick) benchbigexport();
    return 0;
}
