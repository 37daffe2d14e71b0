// The rows of a picture: where its pixels sample the plane, and the pipeline that computes
// them ahead on worker threads and hands them over in order, for the viewer's screen and for
// the batch renderer's pictures of any size.
#pragma once

#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/viewrecord.h"

/// The widest and tallest picture, in pixels.
constexpr int kLargestPicture = 65535;

/// What every row of a picture needs: the limit, the steps and the sampled points.
struct PictureRows {
    std::int32_t maxiter = 0;
    Real xstep = 0;
    Real ystep = 0;
    std::vector<Real> cr;  // by column
    std::vector<Real> ci;  // by row
    int width() const { return static_cast<int>(cr.size()); }
    int height() const { return static_cast<int>(ci.size()); }
};

/// The rows of a picture of record on a screen width x height pixels in size, as the viewer
/// keeps that size (floats): the limit of the zoom level; the steps, the 80-bit quotients of
/// the range's width and height by the screen's; and as many columns and rows as there are
/// whole positions p >= 0 below the screen's width and height (at most kLargestPicture),
/// sampled one step at a time (see columnreals).
PictureRows picturerows(const ViewRecord& record, float width, float height);

/// The most memory the rows in flight of a pipeline take, in bytes, whatever the width and the
/// number of threads (the batch renderer's widest picture has rows of 256 KiB).
constexpr std::size_t kRowBudget = std::size_t{32} << 20;

/// Computes the escape counts of a picture's rows ahead of the one who draws or writes them,
/// into a ring of a few rows, so that memory grows neither with the height nor past kRowBudget;
/// the rows are taken strictly in order. Destroying the pipeline stops the workers between two
/// pixels.
class RowPipeline {
  public:
    /// What the consumer does while the next row is not ready: it waits, looking for input
    /// between waits (the viewer), or it computes rows itself as one of the threads (the batch
    /// renderer).
    enum class Consumer { waits, computes };

    /// Starts computing the rows (not copied: they must outlive the pipeline) on threads
    /// threads (0: one per core; no more than the budget has rows for), the consumer's own
    /// among them when it computes, in the floating-point environment of the calling thread. With
    /// one, or when no thread can be started, each row is computed on the consumer's thread when it
    /// asks for it.
    RowPipeline(const PictureRows& rows, int threads, Consumer consumer);
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    /// The counts of the next row, valid until the next call; nullptr when the workers have
    /// not finished it within wait (ask again), or when every row has been taken.
    const std::int32_t* nextrow(std::chrono::milliseconds wait);
    /// The counts of the next row, however long it takes; nullptr after the last row.
    const std::int32_t* nextrow();

  private:
    void work();
    bool canstart() const;
    bool nextready() const;
    void compute(int y, std::unique_lock<std::mutex>& lock);
    void releaselast();
    const std::int32_t* handover();
    std::int32_t* slot(int y);

    const PictureRows& rows_;
    int slots_ = 1;
    std::vector<std::int32_t> counts_;  // slots_ rows; row y in slot y % slots_
    std::vector<int> done_;             // the row each slot holds, -1 for none yet
    std::vector<std::thread> workers_;
    std::fenv_t env_{};
    std::mutex mutex_;
    std::condition_variable room_;   // a slot was given back, or the workers must stop
    std::condition_variable ready_;  // a row was finished
    int next_ = 0;                   // the next row a worker takes
    int taken_ = 0;                  // the rows handed over
    int released_ = 0;               // the rows whose slots may be used again
    int idleworkers_ = 0;            // workers waiting for a slot
    bool consumerwaits_ = false;     // the consumer waits for row taken_
    bool consumercomputes_ = false;  // the consumer computes rows while it would wait
    bool stopping_ = false;
    std::atomic<bool> stop_{false};  // seen by the escape loop between two pixels
};
