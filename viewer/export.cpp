#include "viewer/export.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/escape.h"

namespace {

// The rows in flight: a ring of slots, row y in slot y % slots. Workers take rows in order
// but never one that would overwrite a slot not yet handed over. Whoever finishes the next
// row to hand over hands it and every finished row after it to the sink, so no thread waits
// for another just to pass a row on.
class RowWindow {
  public:
    RowWindow(const PictureRows& rows, int slots, const RowSink& sink,
              const std::atomic<bool>* stop)
        : rows_(rows),
          slots_(slots),
          sink_(sink),
          counts_(static_cast<std::size_t>(slots) * std::max(rows.width, 1)),
          done_(slots, -1),
          stop_(stop) {}

    void work() {
        const std::atomic<bool>& stop = stop_ != nullptr ? *stop_ : never_;
        std::unique_lock lock(mutex_);
        for (;;) {
            room_.wait(lock, [&] {
                return stopped_ || next_ >= rows_.height || next_ < handed_ + slots_;
            });
            if (stopped_ || next_ >= rows_.height) return;
            const int y = next_++;
            lock.unlock();
            const bool finished =
                escaperow(rows_.cr.data(), rows_.ci[y], rows_.width, rows_.maxiter, slot(y), &stop);
            lock.lock();
            if (!finished) stopped_ = true;
            done_[y % slots_] = y;
            if (!handing_) handover(lock);
            room_.notify_all();
        }
    }

    bool complete() {
        std::lock_guard lock(mutex_);
        return !stopped_ && handed_ == rows_.height;
    }

  private:
    void handover(std::unique_lock<std::mutex>& lock) {
        handing_ = true;
        while (!stopped_ && handed_ < rows_.height && done_[handed_ % slots_] == handed_) {
            const int y = handed_;
            lock.unlock();
            const bool go = sink_(y, slot(y));
            lock.lock();
            if (!go) stopped_ = true;
            handed_ = y + 1;
        }
        handing_ = false;
    }

    std::int32_t* slot(int y) {
        return &counts_[static_cast<std::size_t>(y % slots_) * rows_.width];
    }

    const PictureRows& rows_;
    const int slots_;
    const RowSink& sink_;
    std::vector<std::int32_t> counts_;
    std::vector<int> done_;  // the row each slot holds, -1 for none yet
    const std::atomic<bool>* stop_;
    const std::atomic<bool> never_{false};
    std::mutex mutex_;
    std::condition_variable room_;
    int next_ = 0;
    int handed_ = 0;
    bool handing_ = false;
    bool stopped_ = false;
};

}  // namespace

PictureRows picturerows(const RangeRecord& source, int width, int height) {
    PictureRows rows;
    rows.width = width;
    rows.height = height;
    rows.maxiter = maxiterfor(source.zoom);
    rows.colours = bandcolours(rows.maxiter);
    // As the viewer: the screen size is a float, the steps are 80-bit quotients.
    rows.xstep = (source.range.xmax - source.range.xmin) / static_cast<float>(width);
    rows.ystep = (source.range.ymax - source.range.ymin) / static_cast<float>(height);
    rows.cr.resize(width);
    rows.ci.resize(height);
    columnreals(source.range.xmin, rows.xstep, width, rows.cr.data());
    rowimaginaries(source.range.ymax, rows.ystep, height, rows.ci.data());
    return rows;
}

bool computerows(const PictureRows& rows, int threads, const RowSink& sink,
                 const std::atomic<bool>* stop) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    threads = std::min(threads, std::max(rows.height, 1));
    RowWindow window(rows, std::max(8, 4 * threads), sink, stop);
    // The calling thread is one of the workers; fewer helpers than asked for still finish.
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < threads; ++i) helpers.emplace_back([&window] { window.work(); });
    } catch (const std::system_error&) {
    }
    window.work();
    for (std::thread& t : helpers) t.join();
    return window.complete();
}
