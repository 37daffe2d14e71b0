// drawfractal: the picture drawn row by row from the pipeline, polling for commands at every row.
#include "viewer/renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <thread>

#include "engine/escape.h"
#include "engine/picture.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace {

int renderthreads = 0;
// drawingpicture is true while it lives.
class Drawing {
  public:
    Drawing() { drawingpicture = true; }
    ~Drawing() { drawingpicture = false; }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

// How long the drawing thread waits for a row before it looks for input again.
constexpr auto kRowWaitSlice = std::chrono::milliseconds(20);

// What one call of drawfractal owns. The program may end inside handleinput through the
// standard exit, which unwinds nothing: an exit handler then stops and frees the picture.
struct Picture {
    std::unique_ptr<std::int16_t[]> itercolour;
    std::optional<RowPipeline> pipeline;  // computing the rows of a PictureRows that outlives it
    std::thread::id owner = std::this_thread::get_id();

    void release() {
        pipeline.reset();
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

}  // namespace

void setrenderthreads(int threads) {
    renderthreads = std::max(threads, 0);
}

std::int16_t drawfractal() {
    const PictureRows rows = picturerows(currentview(), scrwidth, scrheight);
    view.xstep = rows.xstep;
    view.ystep = rows.ystep;
    const std::int32_t maxiter = rows.maxiter;
    const int width = rows.width();
    const int height = rows.height();

    Picture picture;
    ActivePicture active(picture);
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

    cleardevice();
    mouse().visibility(2);
    mouse().setpos(static_cast<std::int16_t>(std::trunc(scrwidth / 2.0)),
                   static_cast<std::int16_t>(std::trunc(scrheight / 2.0)));
    mouse().show();

    title.savedfile.clear();
    showtitle();

    // Rows are computed ahead on every core while this thread draws them from the top.
    picture.pipeline.emplace(rows, renderthreads, RowPipeline::Consumer::waits);
    std::optional<Drawing> rowsdrawn(std::in_place);
    for (int y = 0; y < height; ++y) {
        if (inputwaiting() && handleinput() == kRedraw) return kRedraw;

        const std::int32_t* counts = nullptr;
        while ((counts = picture.pipeline->nextrow(kRowWaitSlice)) == nullptr) {
            if (inputpending() && inputwaiting() && handleinput() == kRedraw) return kRedraw;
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

    rowsdrawn.reset();
    picture.release();
    conputc(7);
    while (handleinput() == kCarryOn) {
    }
    return kRedraw;
}
