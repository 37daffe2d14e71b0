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

#include "platform/png_stream.h"
#include "viewer/engine.h"
#include "viewer/rangefile.h"

namespace {

constexpr std::size_t kEdgeSize = 10;
constexpr std::size_t kViewSize = 44;

void fillview(ExportView& target) {
    const unsigned char* b = target.bytes.data();
    target.range = {extendedfrombytes(b), extendedfrombytes(b + kEdgeSize),
                    extendedfrombytes(b + 2 * kEdgeSize), extendedfrombytes(b + 3 * kEdgeSize)};
    std::memcpy(&target.zoom, b + 4 * kEdgeSize, sizeof target.zoom);
}

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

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
                escaperow(rows_.cr.data(), rows_.ci[y], rows_.width, rows_.maxiter, slot(y), stop);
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

ExportView defaultexportview() {
    ExportView builtin;
    unsigned char* b = builtin.bytes.data();
    extendedtobytes(defaultrange.xmin, b);
    extendedtobytes(defaultrange.ymax, b + kEdgeSize);
    extendedtobytes(defaultrange.xmax, b + 2 * kEdgeSize);
    extendedtobytes(defaultrange.ymin, b + 3 * kEdgeSize);
    const float level = 2.0f;
    std::memcpy(b + 4 * kEdgeSize, &level, sizeof level);
    fillview(builtin);
    return builtin;
}

bool exportviewfrombytes(const unsigned char* bytes, std::size_t size, ExportView& target,
                         std::string& error) {
    if (size < kViewSize) {
        error = "a view needs 44 bytes, this has " + std::to_string(size);
        return false;
    }
    static const char* const names[] = {"left edge", "top edge", "right edge", "bottom edge"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!usableedge(bytes + i * kEdgeSize)) {
            error = std::string("the ") + names[i] + " is not a number within 1e300";
            return false;
        }
    }
    if (!usablezoom(bytes + 4 * kEdgeSize)) {
        error = "the zoom level is not a finite number";
        return false;
    }
    std::memcpy(target.bytes.data(), bytes, kViewSize);
    fillview(target);
    return true;
}

std::string viewtohex(const ExportView& source) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : source.bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool viewfromhex(const std::string& hex, ExportView& target, std::string& error) {
    unsigned char bytes[kViewSize];
    bool good = hex.size() == 2 * kViewSize;
    for (std::size_t i = 0; good && i < kViewSize; ++i) {
        const int high = hexdigit(hex[2 * i]);
        const int low = hexdigit(hex[2 * i + 1]);
        good = high >= 0 && low >= 0;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (!good) {
        error = std::string("its ") + kViewKeyword + " text is not 88 hexadecimal digits";
        return false;
    }
    return exportviewfrombytes(bytes, sizeof bytes, target, error);
}

bool readexportview(const std::string& path, ExportView& target, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    unsigned char bytes[kViewSize];
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    const int readerror = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readerror != 0) {
        error = std::strerror(readerror);
        return false;
    }
    static const unsigned char pngsignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= sizeof pngsignature && std::memcmp(bytes, pngsignature, 8) == 0) {
        std::string hex;
        return platform::readpngtext(path, kViewKeyword, hex, error) &&
               viewfromhex(hex, target, error);
    }
    return exportviewfrombytes(bytes, size, target, error);
}

PictureRows picturerows(const ExportView& source, int width, int height) {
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
