// The keyboard buffer as a ring under a mutex, with a condition variable for waiting.
#include "platform/keybuffer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// The waiting keys start at head, oldest first, and run on for count slots, wrapping at the end of
// the array. lock guards keys, head and count, and each function below takes it before touching
// them.
struct Ring {
    std::mutex lock;
    std::condition_variable arrived;
    KeyStroke keys[kKeyBufferSize];
    int head = 0;
    int count = 0;
};

Ring& ring() {
    static Ring r;
    return r;
}

}  // namespace

bool keybufferpush(KeyStroke key) {
    Ring& r = ring();
    {
        std::lock_guard guard(r.lock);
        if (r.count == kKeyBufferSize) return false;
        // The slot after the newest key: with head 13 and count 4, (13 + 4) % 15 is slot 2.
        r.keys[(r.head + r.count) % kKeyBufferSize] = key;
        ++r.count;
    }
    // Notified after the lock is released, so a woken waiter does not block on it at once.
    r.arrived.notify_all();
    return true;
}

bool keybufferempty() {
    Ring& r = ring();
    std::lock_guard guard(r.lock);
    return r.count == 0;
}

KeyStroke keybufferpop() {
    Ring& r = ring();
    std::lock_guard guard(r.lock);
    if (r.count == 0) return {};
    KeyStroke key = r.keys[r.head];
    r.head = (r.head + 1) % kKeyBufferSize;
    --r.count;
    return key;
}

void keybufferclear() {
    Ring& r = ring();
    std::lock_guard guard(r.lock);
    r.head = 0;
    r.count = 0;
}

bool keybufferwait(unsigned timeoutms) {
    Ring& r = ring();
    std::unique_lock guard(r.lock);
    // The condition is tested before sleeping and after each wake, so a key already waiting
    // returns at once and a spurious wake does not count as an arrival.
    return r.arrived.wait_for(guard, std::chrono::milliseconds(timeoutms),
                              [&r] { return r.count > 0; });
}

std::atomic<std::uint8_t>& shiftbyte() {
    static std::atomic<std::uint8_t> bits{0};
    return bits;
}

}  // namespace platform
