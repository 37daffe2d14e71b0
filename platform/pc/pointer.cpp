// The pointer's state in atomics, and the queue of clicks and wheel steps under a lock taken
// only while something waits.
#include "platform/pointer.h"

#include <algorithm>
#include <atomic>
#include <mutex>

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
PointerAt unpack(std::uint32_t p) {
    return {unpackx(p), unpacky(p)};
}

// The physical pointer also remembers the screen height it was measured in, so that a mode
// change (same place on the monitor, other scale) does not look like a move.
std::uint64_t packphysical(int x, int y, int height) {
    return pack(x, y) | static_cast<std::uint64_t>(height) << 32;
}

// A click or a wheel turn waiting, its position packed.
struct Event {
    int pressed = 0;
    int down = 0;
    int wheel = 0;
    std::uint32_t position = 0;
    std::uint8_t shift = 0;
};

struct Pointer {
    std::atomic<std::uint32_t> position{pack(kScreenWidth / 2, kMaxScreenHeight / 2)};
    std::atomic<std::uint64_t> physical{
        packphysical(kScreenWidth / 2, kMaxScreenHeight / 2, kMaxScreenHeight)};
    std::atomic<int> buttons{0};
    std::atomic<bool> shown{false};

    // Clicks and wheel steps for the program to take, fed by the back end's thread.
    std::atomic<bool> waiting{false};  // the queue is not empty: reads take the lock
    std::mutex queuelock;
    Event queue[kMostWaiting];
    int queued = 0;
};

Pointer& pointer() {
    static Pointer p;
    return p;
}

std::uint32_t clamped(int x, int y) {
    return pack(std::clamp(x, 0, kScreenWidth - 1), std::clamp(y, 0, screen().height - 1));
}

std::uint32_t physicalnow() {
    std::uint64_t p = pointer().physical.load(std::memory_order_relaxed);
    int height = static_cast<int>(p >> 32);
    auto xy = static_cast<std::uint32_t>(p);
    int h = screen().height;
    if (height == h || height <= 0) return xy;
    return pack(unpackx(xy), std::min(unpacky(xy) * h / height, h - 1));
}

// What waiting clicks and steps add to a look: their buttons and their steps.
struct Waiting {
    int buttons = 0;
    int wheel = 0;
};

Waiting waitingevents() {
    Pointer& d = pointer();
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
void enqueue(Pointer& d, const Event& e) {
    if (d.queued == kMostWaiting) return;
    d.queue[d.queued++] = e;
    d.waiting.store(true);
}

}  // namespace

PointerState pointerstate() {
    Pointer& d = pointer();
    std::uint32_t p = d.position.load(std::memory_order_relaxed);
    const Waiting w = waitingevents();
    return {unpackx(p), unpacky(p), d.buttons.load(std::memory_order_relaxed) | w.buttons,
            d.shown.load(std::memory_order_relaxed), w.wheel};
}

void pointermoved(int x, int y) {
    Pointer& d = pointer();
    std::uint32_t p = clamped(x, y);
    d.physical.store(packphysical(unpackx(p), unpacky(p), screen().height),
                     std::memory_order_relaxed);
    d.position.store(p, std::memory_order_relaxed);
}

void pointerbuttons(int buttons) {
    Pointer& d = pointer();
    std::lock_guard guard(d.queuelock);
    const int before = d.buttons.exchange(buttons & 7, std::memory_order_relaxed);
    const int pressed = buttons & 7 & ~before;
    if (pressed == 0) return;
    enqueue(d, {pressed, buttons & 7, 0, d.position.load(std::memory_order_relaxed),
                shiftbyte().load(std::memory_order_relaxed)});
}

void pointerwheel(int steps) {
    if (steps == 0) return;
    Pointer& d = pointer();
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

void pointerforget() {
    Pointer& d = pointer();
    std::lock_guard guard(d.queuelock);
    d.queued = 0;
    d.waiting.store(false);
}

PointerEvent pointertake() {
    Pointer& d = pointer();
    std::lock_guard guard(d.queuelock);
    if (d.queued == 0) {
        return {0, d.buttons.load(std::memory_order_relaxed), 0,
                unpack(d.position.load(std::memory_order_relaxed)),
                shiftbyte().load(std::memory_order_relaxed)};
    }
    const Event e = d.queue[0];
    std::copy(d.queue + 1, d.queue + d.queued, d.queue);
    if (--d.queued == 0) d.waiting.store(false);
    return {e.pressed, e.down, e.wheel, unpack(e.position), e.shift};
}

PointerAt pointerat() {
    return unpack(pointer().position.load(std::memory_order_relaxed));
}

PointerAt pointerplace(int x, int y) {
    const std::uint32_t p = clamped(x, y);
    pointer().position.store(p, std::memory_order_relaxed);
    return unpack(p);
}

bool pointerfollow(PointerAt at) {
    const std::uint32_t p = pack(at.x, at.y);
    if (p == physicalnow()) return false;
    pointer().physical.store(packphysical(at.x, at.y, screen().height), std::memory_order_relaxed);
    return true;
}

void pointershown(bool shown) {
    pointer().shown.store(shown, std::memory_order_relaxed);
}

}  // namespace platform
