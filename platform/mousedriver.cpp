// The mouse driver's state and its register interface, over the back end's pointer.
#include "platform/mousedriver.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/backend.h"
#include "platform/screen.h"

namespace platform {

namespace {

// Positions are packed into one word so that x and y are always read as a pair.
std::uint32_t pack(int x, int y) {
    return static_cast<std::uint32_t>(x & 0xFFFF) | static_cast<std::uint32_t>(y & 0xFFFF) << 16;
}
int unpackx(std::uint32_t p) {
    return static_cast<int>(p & 0xFFFF);
}
int unpacky(std::uint32_t p) {
    return static_cast<int>(p >> 16);
}

// The physical pointer also remembers the screen height it was measured in, so that a mode
// change (same place on the monitor, other scale) does not look like a move.
std::uint64_t packphysical(int x, int y, int height) {
    return pack(x, y) | static_cast<std::uint64_t>(height) << 32;
}

struct Driver {
    std::atomic<std::uint32_t> position{pack(kScreenWidth / 2, kMaxScreenHeight / 2)};
    std::atomic<std::uint64_t> physical{
        packphysical(kScreenWidth / 2, kMaxScreenHeight / 2, kMaxScreenHeight)};
    std::atomic<int> buttons{0};
    std::atomic<int> counter{-1};  // 0 shown, below 0 hidden

    // Clicks and wheel steps for the program to see, fed by the back end's thread.
    std::atomic<bool> latching{false};  // something below is set: reads take the lock
    std::mutex latchlock;
    int latched = 0;  // buttons pressed since the latch was last dropped
    int wheel = 0;
    bool reported = false;  // a read has reported the latch, at reportedat
    std::uint64_t reportedat = 0;
};

struct Latch {
    int buttons = 0;
    int wheel = 0;
};

Driver& driver() {
    static Driver d;
    return d;
}

int maxy() {
    return screen().height - 1;
}

std::uint32_t clamped(int x, int y) {
    return pack(std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, maxy()));
}

std::uint32_t physicalnow() {
    std::uint64_t p = driver().physical.load(std::memory_order_relaxed);
    int height = static_cast<int>(p >> 32);
    auto xy = static_cast<std::uint32_t>(p);
    int h = screen().height;
    if (height == h || height <= 0) return xy;
    return pack(unpackx(xy), std::min(unpacky(xy) * h / height, h - 1));
}

// The shown pointer is where the program put it; move the system pointer there too.
void follow(std::uint32_t p) {
    Driver& d = driver();
    if (p == physicalnow()) return;
    d.physical.store(packphysical(unpackx(p), unpacky(p), screen().height),
                     std::memory_order_relaxed);
    backend().pointerwarped(unpackx(p), unpacky(p));
}

void droplatch(Driver& d) {
    d.latched = 0;
    d.wheel = 0;
    d.reported = false;
    d.latching.store(false);
}

bool reportended(const Driver& d) {
    return d.reported && backend().nowms() - d.reportedat >= kLatchReportMs;
}

// What is latched; a read (as opposed to a look) starts its report.
Latch latch(bool read) {
    Driver& d = driver();
    if (!d.latching.load()) return {};
    std::lock_guard guard(d.latchlock);
    if (reportended(d)) {
        droplatch(d);
        return {};
    }
    if (read && !d.reported) {
        d.reported = true;
        d.reportedat = backend().nowms();
    }
    return {d.latched, d.wheel};
}

// A new click or step starts a new latch: what a read has reported already is done with (a
// click released long ago must not join the next one).
void relatch(int pressed, int steps) {
    Driver& d = driver();
    std::lock_guard guard(d.latchlock);
    if (d.reported) droplatch(d);
    d.latched |= pressed;
    d.wheel = std::clamp(d.wheel + steps, -127, 127);
    d.reported = false;
    d.latching.store(true);
}

}  // namespace

PointerState pointerstate() {
    Driver& d = driver();
    std::uint32_t p = d.position.load(std::memory_order_relaxed);
    const Latch l = latch(false);
    return {unpackx(p), unpacky(p), d.buttons.load(std::memory_order_relaxed) | l.buttons,
            d.counter.load(std::memory_order_relaxed) >= 0, l.wheel};
}

void pointermoved(int x, int y) {
    Driver& d = driver();
    std::uint32_t p = clamped(x, y);
    d.physical.store(packphysical(unpackx(p), unpacky(p), screen().height),
                     std::memory_order_relaxed);
    d.position.store(p, std::memory_order_relaxed);
}

void pointerbuttons(int buttons) {
    const int before = driver().buttons.exchange(buttons & 7, std::memory_order_relaxed);
    const int pressed = buttons & 7 & ~before;
    if (pressed != 0) relatch(pressed, 0);
}

void pointerwheel(int steps) {
    if (steps != 0) relatch(0, steps);
}

void pointerslept(unsigned ms) {
    if (ms >= kNotLookingMs) pointerforget();
}

void pointerforget() {
    Driver& d = driver();
    std::lock_guard guard(d.latchlock);
    droplatch(d);
}

void pointerreset() {
    Driver& d = driver();
    d.counter.store(-1, std::memory_order_relaxed);
    d.position.store(pack(kScreenWidth / 2, screen().height / 2), std::memory_order_relaxed);
}

}  // namespace platform

void mousedriver(MouseRegs& regs) {
    using namespace platform;
    Driver& d = driver();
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
            int c = d.counter.load(std::memory_order_relaxed);
            if (c < 0) {
                d.counter.store(c + 1, std::memory_order_relaxed);
                if (c + 1 == 0) follow(d.position.load(std::memory_order_relaxed));
            }
            break;
        }
        case 2:
            d.counter.fetch_sub(1, std::memory_order_relaxed);
            break;
        case 3: {
            std::uint32_t p = d.position.load(std::memory_order_relaxed);
            const Latch l = latch(true);
            const int buttons = d.buttons.load(std::memory_order_relaxed) | l.buttons;
            regs.bx = static_cast<std::uint16_t>(buttons | (l.wheel & 0xFF) << 8);
            regs.cx = static_cast<std::uint16_t>(unpackx(p));
            regs.dx = static_cast<std::uint16_t>(unpacky(p));
            break;
        }
        case 4: {
            std::uint32_t p =
                clamped(static_cast<std::int16_t>(regs.cx), static_cast<std::int16_t>(regs.dx));
            d.position.store(p, std::memory_order_relaxed);
            if (d.counter.load(std::memory_order_relaxed) >= 0) follow(p);
            break;
        }
        default:
            break;
    }
}
