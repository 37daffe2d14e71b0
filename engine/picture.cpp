// Setting up a picture's rows, and the ring of rows that workers fill ahead of the consumer.
#include "engine/picture.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/escape.h"
#include "platform/system.h"

namespace {

// The number of whole pixel positions p >= 0 with p < limit, as the scan compares them.
int positionsbelow(float limit) {
    if (!(limit > 0.0f)) return 0;
    if (limit > static_cast<float>(kLargestPicture)) return kLargestPicture;
    return static_cast<int>(std::ceil(limit));
}

}  // namespace

PictureRows picturerows(const ViewRecord& record, float width, float height) {
    const Range& r = record.range;
    PictureRows rows;
    rows.maxiter = maxiterfor(record.zoom);
    rows.xstep = (r.xmax - r.xmin) / width;
    rows.ystep = (r.ymax - r.ymin) / height;
    rows.cr.resize(positionsbelow(width));
    rows.ci.resize(positionsbelow(height));
    // Steps far beyond the format's range accumulate into infinities, not a stop.
    const platform::FpuTrapsOff masked;
    columnreals(r.xmin, rows.xstep, rows.width(), rows.cr.data());
    rowimaginaries(r.ymax, rows.ystep, rows.height(), rows.ci.data());
    return rows;
}

RowPipeline::RowPipeline(const PictureRows& rows, int threads, Consumer consumer) : rows_(rows) {
    if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t width = static_cast<std::size_t>(std::max(rows_.width(), 1));
    // Four rows a thread, at least eight, as many as the budget holds; a thread without a
    // slot to fill would only wait.
    const int affordable = static_cast<int>(
        std::clamp<std::size_t>(kRowBudget / (width * sizeof(std::int32_t)), 2, 1 << 20));
    const int slots = std::min(std::max(8, 4 * threads), affordable);
    threads = std::min({threads, rows_.height(), slots});
    const int workers = consumer == Consumer::computes ? threads - 1 : threads;
    if (threads > 1 && workers > 0) {
        try {
            slots_ = slots;
            counts_.resize(static_cast<std::size_t>(slots_) * width);
            done_.assign(static_cast<std::size_t>(slots_), -1);
            std::fegetenv(&env_);
            workers_.reserve(static_cast<std::size_t>(workers));
            for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // Fewer workers than asked for still do the job; with none the consumer computes.
        }
    }
    if (workers_.empty()) {
        slots_ = 1;
        counts_.assign(width, 0);
        done_.assign(1, -1);
    }
    consumercomputes_ = consumer == Consumer::computes || workers_.empty();
}

RowPipeline::~RowPipeline() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        stop_.store(true);
    }
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
}

std::int32_t* RowPipeline::slot(int y) {
    return &counts_[static_cast<std::size_t>(y % slots_) * std::max(rows_.width(), 1)];
}

// A row may be started when there is one left and its slot has been given back.
bool RowPipeline::canstart() const {
    return next_ < rows_.height() && next_ < released_ + slots_;
}

// Computes row y outside the lock; the consumer hears of it only when it waits for that row.
void RowPipeline::compute(int y, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    const bool finished =
        escaperow(rows_.cr.data(), rows_.ci[y], rows_.width(), rows_.maxiter, slot(y), &stop_);
    lock.lock();
    if (!finished) return;
    done_[y % slots_] = y;
    if (consumerwaits_ && y == taken_) ready_.notify_one();
}

void RowPipeline::work() {
    std::fesetenv(&env_);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleworkers_;
        room_.wait(lock, [&] { return stopping_ || next_ >= rows_.height() || canstart(); });
        --idleworkers_;
        if (stopping_ || next_ >= rows_.height()) return;
        compute(next_++, lock);
    }
}

// The row handed over last is done with: its slot may take another row.
void RowPipeline::releaselast() {
    if (released_ == taken_) return;
    released_ = taken_;
    if (idleworkers_ > 0) room_.notify_all();
}

// The next row, if it is done.
const std::int32_t* RowPipeline::handover() {
    const int y = taken_;
    if (done_[y % slots_] != y) return nullptr;
    ++taken_;
    return slot(y);
}

bool RowPipeline::nextready() const {
    return done_[taken_ % slots_] == taken_;
}

const std::int32_t* RowPipeline::nextrow(std::chrono::milliseconds wait) {
    if (taken_ >= rows_.height()) return nullptr;
    std::unique_lock lock(mutex_);
    releaselast();
    if (workers_.empty() && canstart()) compute(next_++, lock);
    if (!nextready()) {
        consumerwaits_ = true;
        ready_.wait_for(lock, wait, [&] { return nextready(); });
        consumerwaits_ = false;
    }
    return handover();
}

const std::int32_t* RowPipeline::nextrow() {
    if (taken_ >= rows_.height()) return nullptr;
    std::unique_lock lock(mutex_);
    releaselast();
    while (!nextready()) {
        // Rather than wait, compute the next row nobody has started, if its slot is free.
        if (consumercomputes_ && canstart()) {
            compute(next_++, lock);
        } else {
            consumerwaits_ = true;
            ready_.wait(lock, [&] { return nextready(); });
            consumerwaits_ = false;
        }
    }
    return handover();
}
