// The mouse driver's register interface and its visibility counter, over the pointer the back
// end feeds (pointer.h); the back end is reached through the seam only.
#include "platform/mousedriver.h"

#include <atomic>

#include "platform/backend.h"
#include "platform/screen.h"

namespace platform {

namespace {

// The PC driver's visibility counter: 0 shown, below 0 hidden.
std::atomic<int> counter{-1};

// The shown pointer is where the program put it; move the system pointer there too.
void follow(PointerAt at) {
    if (pointerfollow(at)) backend().pointerwarped(at.x, at.y);
}

}  // namespace

void pointerslept(unsigned ms) {
    if (ms >= kNotLookingMs) pointerforget();
}

void pointerreset() {
    counter.store(-1, std::memory_order_relaxed);
    pointershown(false);
    pointerplace(kScreenWidth / 2, screen().height / 2);
}

}  // namespace platform

void mousedriver(MouseRegs& regs) {
    using namespace platform;
    switch (regs.ax) {
        case 0:
            pointerreset();
            pointerforget();  // the wheel drivers' reset clears their counter too
            if (backend().pointerpresent()) {
                regs.ax = 0xFFFF;
                regs.bx = 3;
            } else {
                regs.ax = 0;
                regs.bx = 0;
            }
            break;
        case 1: {
            const int c = counter.load(std::memory_order_relaxed);
            if (c < 0) {
                counter.store(c + 1, std::memory_order_relaxed);
                if (c + 1 == 0) {
                    pointershown(true);
                    follow(pointerat());
                }
            }
            break;
        }
        case 2:
            if (counter.fetch_sub(1, std::memory_order_relaxed) == 0) pointershown(false);
            break;
        case 3: {
            const PointerState p = pointerstate();
            regs.bx = static_cast<std::uint16_t>(p.buttons | (p.wheel & 0xFF) << 8);
            regs.cx = static_cast<std::uint16_t>(p.x);
            regs.dx = static_cast<std::uint16_t>(p.y);
            break;
        }
        case 4: {
            const PointerAt at = pointerplace(static_cast<std::int16_t>(regs.cx),
                                              static_cast<std::int16_t>(regs.dx));
            if (counter.load(std::memory_order_relaxed) >= 0) follow(at);
            break;
        }
        case 5: {
            const PointerEvent e = pointertake();
            regs.ax = static_cast<std::uint16_t>(e.pressed | e.shift << 8);
            regs.bx = static_cast<std::uint16_t>(e.down | (e.wheel & 0xFF) << 8);
            regs.cx = static_cast<std::uint16_t>(e.at.x);
            regs.dx = static_cast<std::uint16_t>(e.at.y);
            break;
        }
        default:
            break;
    }
}
