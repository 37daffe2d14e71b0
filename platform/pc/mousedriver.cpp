// The mouse driver's state and its register interface, over the back end's pointer.
#include "platform/mousedriver.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/backend.h"
#include "platform/keybuffer.h"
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

// A click or a wheel turn as the program takes it.
struct Event {
    int pressed = 0;  // the buttons the click pressed; 0 for wheel steps
    int down = 0;     // the buttons down at that moment
    int wheel = 0;
    std::uint32_t position = 0;
    std::uint8_t shift = 0;
};

struct Driver {
    std::atomic<std::uint32_t> position{pack(kScreenWidth / 2, kMaxScreenHeight / 2)};
    std::atomic<std::uint64_t> physical{
        packphysical(kScreenWidth / 2, kMaxScreenHeight / 2, kMaxScreenHeight)};
    std::atomic<int> buttons{0};
    std::atomic<int> counter{-1};  // 0 shown, below 0 hidden

    // Clicks and wheel steps for the program to take, fed by the back end's thread.
    std::atomic<bool> waiting{false};  // the queue is not empty: reads take the lock
    std::mutex queuelock;
    Event queue[kMostWaiting];
    int queued = 0;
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

// What waiting clicks and steps add to a read: their buttons and their steps.
struct Waiting {
    int buttons = 0;
    int wheel = 0;
};

Waiting waitingevents() {
    Driver& d = driver();
    if (!d.waiting.load()) return {};
    std::lock_guard guard(d.queuelock);
    Waiting w;
    for (int i = 0; i < d.queued; ++i) {
        w.buttons |= d.queue[i].pressed;
        w.wheel = std::clamp(w.wheel + d.queue[i].wheel, -127, 127);
    }
    return w;
}

// With the queue's lock held.
void enqueue(Driver& d, const Event& e) {
    if (d.queued == kMostWaiting) return;
    d.queue[d.queued++] = e;
    d.waiting.store(true);
}

// The oldest click or step; the buttons, the pointer and the keys as they are when none waits.
Event takeevent() {
    Driver& d = driver();
    std::lock_guard guard(d.queuelock);
    if (d.queued == 0) {
        return {0, d.buttons.load(std::memory_order_relaxed), 0,
                d.position.load(std::memory_order_relaxed),
                shiftbyte().load(std::memory_order_relaxed)};
    }
    const Event e = d.queue[0];
    std::copy(d.queue + 1, d.queue + d.queued, d.queue);
    if (--d.queued == 0) d.waiting.store(false);
    return e;
}

}  // namespace

PointerState pointerstate() {
    Driver& d = driver();
    std::uint32_t p = d.position.load(std::memory_order_relaxed);
    const Waiting w = waitingevents();
    return {unpackx(p), unpacky(p), d.buttons.load(std::memory_order_relaxed) | w.buttons,
            d.counter.load(std::memory_order_relaxed) >= 0, w.wheel};
}

void pointermoved(int x, int y) {
    Driver& d = driver();
    std::uint32_t p = clamped(x, y);
    d.physical.store(packphysical(unpackx(p), unpacky(p), screen().height),
                     std::memory_order_relaxed);
    d.position.store(p, std::memory_order_relaxed);
}

void pointerbuttons(int buttons) {
    Driver& d = driver();
    std::lock_guard guard(d.queuelock);
    const int before = d.buttons.exchange(buttons & 7, std::memory_order_relaxed);
    const int pressed = buttons & 7 & ~before;
    if (pressed == 0) return;
    enqueue(d, {pressed, buttons & 7, 0, d.position.load(std::memory_order_relaxed),
                shiftbyte().load(std::memory_order_relaxed)});
}

void pointerwheel(int steps) {
    if (steps == 0) return;
    Driver& d = driver();
    std::lock_guard guard(d.queuelock);
    const std::uint8_t shift = shiftbyte().load(std::memory_order_relaxed);
    // Steps that follow one another unread are one turn: a fast spin fills no queue.
    if (d.queued > 0) {
        Event& last = d.queue[d.queued - 1];
        if (last.pressed == 0 && (last.wheel > 0) == (steps > 0) && last.shift == shift) {
            last.wheel = std::clamp(last.wheel + steps, -127, 127);
            last.position = d.position.load(std::memory_order_relaxed);
            return;
        }
    }
    enqueue(d, {0, d.buttons.load(std::memory_order_relaxed), std::clamp(steps, -127, 127),
                d.position.load(std::memory_order_relaxed), shift});
}

void pointerslept(unsigned ms) {
    if (ms >= kNotLookingMs) pointerforget();
}

void pointerforget() {
    Driver& d = driver();
    std::lock_guard guard(d.queuelock);
    d.queued = 0;
    d.waiting.store(false);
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
            const Waiting w = waitingevents();
            const int buttons = d.buttons.load(std::memory_order_relaxed) | w.buttons;
            regs.bx = static_cast<std::uint16_t>(buttons | (w.wheel & 0xFF) << 8);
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
        case 5: {
            const Event e = takeevent();
            regs.ax = static_cast<std::uint16_t>(e.pressed | e.shift << 8);
            regs.bx = static_cast<std::uint16_t>(e.down | (e.wheel & 0xFF) << 8);
            regs.cx = static_cast<std::uint16_t>(unpackx(e.position));
            regs.dx = static_cast<std::uint16_t>(unpacky(e.position));
            break;
        }
        default:
            break;
    }
}
