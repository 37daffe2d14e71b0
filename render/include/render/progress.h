// quor-render's progress bar on a terminal, and the time left it shows: estimated from the work,
// since a movie's deep frames cost many times its first ones.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/viewrecord.h"

/// Whether a progress line is on the terminal and unfinished: a message then starts on a line
/// of its own. Read by signal handlers.
extern std::atomic<bool> progressshown;

/// The seconds one thread takes for a sample of view's picture at width x height pixels: about
/// a thousand of its own points, every so many rows and columns, so that pictures of the same
/// size compare as their rows will.
double samplecost(const ViewRecord& view, int width, int height);

/// What each of count parts of a run costs, relative to the others, from costof (a part's
/// index, 0 to count - 1, to a time it took): at most kSampledParts parts are asked, evenly
/// spread from the first to the last, a few times each in turn, and each keeps its least; the
/// parts between take the straight line between the two asked on either side.
constexpr int kSampledParts = 48;
std::vector<double> partcosts(int count, const std::function<double(int)>& costof);

/// The least time work takes in a few runs: other programs only ever add to it.
double leasttime(const std::function<void()>& work);

/// What the estimate reads: running totals, element i over the parts before part i and the
/// last element over all, of each part's work (its sample's time; 0 for a part that is done
/// already) and of the parts with work; and the seconds each part with work takes beyond its
/// work (starting its threads, packing and writing it), which no sample sees.
struct RunTotals {
    std::vector<double> work;
    std::vector<double> parts;
    double overhead = 0;
};
RunTotals runtotals(const std::vector<double>& work, double overhead);

/// The seconds left of a run when the parts before done, and the fraction partial of part done,
/// took elapsed seconds: each part left takes the overhead, and its work costs what the work
/// done did once the overheads are taken off. Negative while no work is done to go by.
double secondsleft(const RunTotals& totals, int done, double partial, double elapsed);

/// A time as m:ss, or h:mm:ss from an hour on.
std::string clocktime(double seconds);

/// One line on a terminal, redrawn in place a few times a second, as wide as the terminal
/// allows: never into its last column, so that the line never wraps and each redraw replaces
/// it. It counts parts (frames, rows) and shows the time gone and the time left.
class ProgressBar {
  public:
    /// A run of work.size() parts, with what each is expected to cost (see RunTotals).
    ProgressBar(const std::vector<double>& work, double overhead, std::string unit);

    /// done parts finished, and of the next one rowsdone of its rows rows (so that a bar over
    /// frames moves within a frame).
    void update(int done, int rowsdone = 0, int rows = 1);

  private:
    using Clock = std::chrono::steady_clock;
    const RunTotals totals_;
    const int parts_;
    const std::string unit_;
    const Clock::time_point start_;
    Clock::time_point drawn_{};
};
