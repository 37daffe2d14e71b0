#include "viewer/renderer.h"

#include <cfenv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "viewer/commands.h"
#include "viewer/engine.h"
#include "viewer/renderer_testhooks.h"
#include "viewer/view.h"

bool drawfractalnomemory = false;
std::int16_t (*drawfractalinput)() = nullptr;

namespace {

int renderthreads = 0;

// How long the drawing thread waits for a row before it looks for input again.
constexpr auto kRowWaitSlice = std::chrono::milliseconds(20);

// Where the pixels of one picture sample the plane.
struct Rows {
    std::vector<long double> cr;  // one per column
    std::vector<long double> ci;  // one per row
    std::int32_t maxiter = 0;
    int width() const { return static_cast<int>(cr.size()); }
    int height() const { return static_cast<int>(ci.size()); }
};

// Points far outside the format's range must escape, not stop the program: with the traps
// masked an overflowing component becomes an infinity or a NaN and fails the bailout test.
// Operations that raise nothing give the same results either way.
bool computerow(const Rows& rows, int y, std::int32_t* counts, const std::atomic<bool>& stop) {
    platform::FpuTrapsOff masked;
    return escaperow(rows.cr.data(), rows.ci[y], rows.width(), rows.maxiter, counts, stop);
}

// Computes the rows of a picture ahead of the drawing thread, on worker threads, into one
// buffer of escape counts. Stopping sets a flag that the workers see between two pixels.
class RowWorkers {
  public:
    RowWorkers(Rows rows, int threads) : rows_(std::move(rows)) {
        const int height = rows_.height();
        counts_.reset(new (std::nothrow)
                          std::int32_t[static_cast<std::size_t>(height) * rows_.width() + 1]);
        ready_.reset(new (std::nothrow) bool[std::max(height, 1)]());
        if (!counts_ || !ready_) return;
        // The workers compute as the creating thread would: same precision, rounding, masks.
        std::fegetenv(&env_);
        try {
            threads_.reserve(threads);
            for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // Fewer threads than asked for still do the job; none means the caller computes.
        }
    }

    ~RowWorkers() { shutdown(); }
    RowWorkers(const RowWorkers&) = delete;
    RowWorkers& operator=(const RowWorkers&) = delete;

    bool running() const { return !threads_.empty(); }

    // Waits up to one slice for row y; its counts, or nullptr if not ready yet.
    const std::int32_t* row(int y) {
        std::unique_lock lock(mutex_);
        if (!rowready_.wait_for(lock, kRowWaitSlice, [&] { return ready_[y]; })) return nullptr;
        return &counts_[static_cast<std::size_t>(y) * rows_.width()];
    }

    // Stops the workers between two pixels and waits for them; the buffers go with them.
    void shutdown() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        counts_.reset();
        ready_.reset();
    }

  private:
    void work() {
        std::fesetenv(&env_);
        for (;;) {
            const int y = next_.fetch_add(1);
            if (y >= rows_.height()) return;
            if (!computerow(rows_, y, &counts_[static_cast<std::size_t>(y) * rows_.width()],
                            stop_)) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ready_[y] = true;
            }
            rowready_.notify_all();
        }
    }

    const Rows rows_;
    std::unique_ptr<std::int32_t[]> counts_;
    std::unique_ptr<bool[]> ready_;
    std::vector<std::thread> threads_;
    std::atomic<int> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable rowready_;
    std::fenv_t env_{};
};

// What one call of drawfractal owns. The program may end inside handleinput through the
// standard exit, which unwinds nothing: an exit handler then stops and frees the picture.
struct Picture {
    std::unique_ptr<std::int16_t[]> itercolour;
    std::unique_ptr<RowWorkers> workers;
    std::thread::id owner = std::this_thread::get_id();

    void release() {
        workers.reset();
        itercolour.reset();
    }
};

std::atomic<Picture*> activepicture{nullptr};

void releaseatexit() {
    Picture* p = activepicture.exchange(nullptr);
    // Only the drawing thread may free what it may still be using.
    if (p != nullptr && p->owner == std::this_thread::get_id()) p->release();
}

class ActivePicture {
  public:
    explicit ActivePicture(Picture& p) {
        static const bool registered = (std::atexit(releaseatexit), true);
        (void)registered;
        activepicture = &p;
    }
    ~ActivePicture() { activepicture = nullptr; }
    ActivePicture(const ActivePicture&) = delete;
    ActivePicture& operator=(const ActivePicture&) = delete;
};

// The number of whole pixel positions p >= 0 with p < limit, as the scan compares them.
int positionsbelow(float limit) {
    if (!(limit > 0.0f)) return 0;
    if (limit > 32767.0f) return 32767;
    return static_cast<int>(std::ceil(limit));
}

std::int16_t commands() {
    return drawfractalinput ? drawfractalinput() : handleinput();
}

// A waiting key, the left button, (only then asked) the right button, or the wheel's steps.
bool inputwaiting() {
    return kbhit() || (mouse().buttons() & 1) || (mouse().buttons() & 2) || mouse().wheel() != 0;
}

// Whether a poll would find something, asked without polling: lets the drawing thread look
// for input again while it waits for a slow row.
bool inputpending() {
    if (!platform::keybufferempty()) return true;
    const platform::PointerState pointer = platform::pointerstate();
    return mouse().present() && ((pointer.buttons & 3) != 0 || pointer.wheel != 0);
}

int workercount() {
    if (renderthreads > 0) return renderthreads;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void setrenderthreads(int threads) {
    renderthreads = std::max(threads, 0);
}

std::int16_t drawfractal() {
    const std::int32_t maxiter = maxiterfor(zoom);

    view.xstep = (view.xmax - view.xmin) / scrwidth;
    view.ystep = (view.ymax - view.ymin) / scrheight;

    Picture picture;
    ActivePicture active(picture);
    if (!drawfractalnomemory)
        picture.itercolour.reset(new (std::nothrow) std::int16_t[maxiter + 2]);
    if (!picture.itercolour) {
        restorecrtmode();
        conprintf(
            "\a\nMemory error: not enough dynamic memory\nto create a %d-element integer "
            "array!\n",
            static_cast<int>(maxiter + 2));
        platform::fatalstop();
    }
    const std::int16_t* itercolour = picture.itercolour.get();
    fillbandcolours(maxiter, picture.itercolour.get());

    Rows rows;
    rows.maxiter = maxiter;
    rows.cr.resize(positionsbelow(scrwidth));
    rows.ci.resize(positionsbelow(scrheight));
    {
        platform::FpuTrapsOff masked;
        columnreals(view.xmin, view.xstep, rows.width(), rows.cr.data());
        rowimaginaries(view.ymax, view.ystep, rows.height(), rows.ci.data());
    }
    const int width = rows.width();
    const int height = rows.height();

    cleardevice();
    mouse().visibility(2);
    mouse().setpos(static_cast<std::int16_t>(std::trunc(scrwidth / 2.0)),
                   static_cast<std::int16_t>(std::trunc(scrheight / 2.0)));
    mouse().show();

    const int threads = workercount();
    if (threads > 1) {
        try {
            picture.workers = std::make_unique<RowWorkers>(rows, threads);
            if (!picture.workers->running()) picture.workers.reset();
        } catch (const std::bad_alloc&) {
            // Without workers the rows are computed here, one after the other.
        }
    }
    std::vector<std::int32_t> inlinerow;
    if (!picture.workers) inlinerow.resize(width);
    const std::atomic<bool> neverstop{false};

    for (int y = 0; y < height; ++y) {
        if (inputwaiting() && commands() == 2) return 2;

        const std::int32_t* counts = nullptr;
        if (picture.workers) {
            while ((counts = picture.workers->row(y)) == nullptr) {
                if (inputpending() && inputwaiting() && commands() == 2) return 2;
            }
        } else {
            computerow(rows, y, inlinerow.data(), neverstop);
            counts = inlinerow.data();
        }

        for (int x = 0; x < width; ++x) {
            const int mx = mouse().getx();
            const int my = mouse().gety();
            const int colour = itercolour[counts[x]];
            if (mx - 8 <= x && x <= mx + 24 && my - 8 <= y && y <= my + 24) {
                mouse().visibility(1);
                putpixel(x, y, colour);
                mouse().visibility(2);
            } else {
                putpixel(x, y, colour);
            }
        }
    }

    picture.release();
    conputc(7);
    while (commands() == 1) {
    }
    return 2;
}
