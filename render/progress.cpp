// The progress bar and its estimate of the time left: what is left costs what was done, part
// for part in proportion to what each part's sample cost.
#include "render/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "engine/escape.h"
#include "engine/picture.h"

std::atomic<bool> progressshown{false};

namespace {

// Points in a picture's sample: enough that its time is some milliseconds for a deep frame,
// few enough that the samples of a 320x240 movie cost a few of its frames.
constexpr double kSamplePoints = 1024;
// Passes over the parts sampled: other programs only ever add to a sample's time, so the least
// of a few, taken at different moments, is the closest to its work.
constexpr int kSamplePasses = 3;

// The columns of the terminal on standard error; 80 when it does not say.
int terminalcolumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

}  // namespace

double samplecost(const ViewRecord& view, int width, int height) {
    const PictureRows rows =
        picturerows(view, static_cast<float>(width), static_cast<float>(height));
    const double pixels = static_cast<double>(rows.width()) * rows.height();
    const int stride = std::max(1, static_cast<int>(std::ceil(std::sqrt(pixels / kSamplePoints))));
    std::vector<Real> columns;
    columns.reserve(static_cast<std::size_t>(rows.width()) / static_cast<std::size_t>(stride) + 1);
    for (int x = 0; x < rows.width(); x += stride) columns.push_back(rows.cr[x]);
    std::vector<std::int32_t> counts(columns.size());
    const auto start = std::chrono::steady_clock::now();
    for (int y = 0; y < rows.height(); y += stride) {
        escaperow(columns.data(), rows.ci[y], static_cast<int>(columns.size()), rows.maxiter,
                  counts.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> partcosts(int count, const std::function<double(int)>& costof) {
    std::vector<double> costs(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0) return costs;
    const int samples = std::min(count, kSampledParts);
    // The parts asked, from 0 to count - 1; each part between two of them on the line between.
    std::vector<int> asked;
    asked.reserve(static_cast<std::size_t>(samples));
    for (int k = 0; k < samples; ++k) {
        asked.push_back(
            samples == 1 ? 0
                         : static_cast<int>(static_cast<long long>(count - 1) * k / (samples - 1)));
    }
    for (int pass = 0; pass < kSamplePasses; ++pass) {
        for (const int part : asked) {
            const double cost = costof(part);
            costs[part] = pass == 0 ? cost : std::min(costs[part], cost);
        }
    }
    for (std::size_t k = 0; k + 1 < asked.size(); ++k) {
        const int a = asked[k], b = asked[k + 1];
        for (int part = a + 1; part < b; ++part) {
            const double t = static_cast<double>(part - a) / (b - a);
            costs[part] = costs[a] + (costs[b] - costs[a]) * t;
        }
    }
    return costs;
}

double leasttime(const std::function<void()>& work) {
    double least = 0;
    for (int pass = 0; pass < kSamplePasses; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        least = pass == 0 ? seconds : std::min(least, seconds);
    }
    return least;
}

RunTotals runtotals(const std::vector<double>& work, double overhead) {
    RunTotals totals;
    totals.work.resize(work.size() + 1);
    totals.parts.resize(work.size() + 1);
    totals.overhead = overhead;
    for (std::size_t i = 0; i < work.size(); ++i) {
        totals.work[i + 1] = totals.work[i] + work[i];
        totals.parts[i + 1] = totals.parts[i] + (work[i] > 0 ? 1 : 0);
    }
    return totals;
}

double secondsleft(const RunTotals& totals, int done, double partial, double elapsed) {
    const int parts = static_cast<int>(totals.work.size()) - 1;
    if (done >= parts) return 0;
    auto sofar = [&](const std::vector<double>& running) {
        return running[done] + partial * (running[done + 1] - running[done]);
    };
    const double workdone = sofar(totals.work), partsdone = sofar(totals.parts);
    if (!(workdone > 0)) return -1;
    // What the overheads leave of the time gone went to the work; never less than a tenth of
    // it, should the overhead measured be too high for these parts.
    const double worktime = std::max(elapsed - totals.overhead * partsdone, elapsed / 10);
    return totals.overhead * (totals.parts[parts] - partsdone) +
           worktime * (totals.work[parts] - workdone) / workdone;
}

std::string clocktime(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

ProgressBar::ProgressBar(const std::vector<double>& work, double overhead, std::string unit)
    : totals_(runtotals(work, overhead)),
      parts_(static_cast<int>(work.size())),
      unit_(std::move(unit)),
      start_(Clock::now()) {}

void ProgressBar::update(int done, int rowsdone, int rows) {
    const Clock::time_point now = Clock::now();
    if (done < parts_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const long long part = static_cast<long long>(done) * rows + rowsdone;
    const long long whole = static_cast<long long>(parts_) * rows;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double partial = static_cast<double>(rowsdone) / rows;
    std::string left = "--:-- left";
    const double seconds = secondsleft(totals_, done, partial, elapsed);
    if (done == parts_) {
        left = "done in " + clocktime(elapsed);
    } else if (seconds >= 0 && elapsed >= 0.5) {
        left = clocktime(seconds) + " left";
    }
    const std::string gone = clocktime(elapsed) + " elapsed, ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100 / whole));
    // The most that fits, in this order: the whole text, the percentage and both times, the
    // percentage and the time left, the percentage alone; a bar of 10 to 30 characters before
    // it, or none.
    const bool finished = done == parts_;
    const std::string texts[] = {std::to_string(done) + "/" + std::to_string(parts_) + " " + unit_ +
                                     " " + percent + "  " + (finished ? "" : gone) + left,
                                 std::string(percent) + "  " + (finished ? "" : gone) + left,
                                 std::string(percent) + "  " + left, percent};
    const std::size_t room = static_cast<std::size_t>(terminalcolumns() - 1);
    constexpr std::size_t kShortestBar = 10, kLongestBar = 30, kAroundBar = 3;  // "[", "] "
    std::string line;
    for (const std::string& text : texts) {
        if (text.size() + kAroundBar + kShortestBar > room) continue;
        const std::size_t width = std::min(kLongestBar, room - text.size() - kAroundBar);
        const auto filled = static_cast<std::size_t>(part * static_cast<long long>(width) / whole);
        line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + text;
        break;
    }
    if (line.empty()) line = std::string(percent).substr(0, room);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    progressshown = true;
    if (finished) {
        std::fputc('\n', stderr);
        progressshown = false;
    }
}
