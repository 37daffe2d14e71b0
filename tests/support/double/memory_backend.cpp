// The test double's script: timed and poll-triggered actions, the fake clock, the records.
#include "tests/support/memory_backend.h"

#include <algorithm>

#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"

namespace platform {

namespace {

// Drives the program from a script held in memory: input goes into the platform's shared buffers,
// while actions queued by clock time or poll count run from inside the calls the program makes.
// Polls, sleeps and key waits move the fake clock, so nothing happens between those calls. The
// drawing hooks are plain functions with no object of their own, and reach the current double
// through this pointer.
MemoryBackend* installed = nullptr;

void recordputpixel(int x, int y, int colour) {
    if (installed == nullptr) return;
    ++installed->putpixelcalls;
    if (installed->onputpixel) installed->onputpixel(x, y, colour);
}

void recordtext(const char* text) {
    // Assigning into the existing string reuses the capacity reserved in the constructor.
    if (installed != nullptr) installed->lasttext = text;
}

}  // namespace

MemoryBackend::MemoryBackend() {
    // Room for any line the program draws (its texts are cut at 256 characters), so recording
    // one never changes the heap, which the long-run test compares from picture to picture.
    lasttext.reserve(1024);
    title.reserve(8192);  // likewise any title: a path as long as Linux takes and 300 digits
    Screen& s = screen();
    s.width = kScreenWidth;
    s.height = kMaxScreenHeight;
    s.active = false;
    s.clear();
    resetdrawingstate();
    keybufferclear();
    shiftbyte().store(0);
    pointerbuttons(0);
    pointerforget();
    pointermoved(kScreenWidth / 2, kMaxScreenHeight / 2);
    pointerreset();
    installed = this;
    setputpixelhook(recordputpixel);
    settexthook(recordtext);
    setbackend(this);
}

MemoryBackend::~MemoryBackend() {
    // A double built later takes over the pointer and the hooks, so destroying the earlier one
    // must leave them alone.
    if (installed == this) {
        installed = nullptr;
        setputpixelhook(nullptr);
        settexthook(nullptr);
        setbackend(nullptr);
    }
}

void MemoryBackend::typekey(int ascii, int scan) {
    keybufferpush({static_cast<std::uint8_t>(ascii), static_cast<std::uint8_t>(scan)});
    markevent();
}

void MemoryBackend::typetext(int code) {
    textkeys_.push_back(code);
    markevent();
}

void MemoryBackend::movepointer(int x, int y) {
    pointermoved(x, y);
    markevent();
}

void MemoryBackend::setbuttons(int buttons) {
    pointerbuttons(buttons);
    markevent();
}

void MemoryBackend::turnwheel(int steps) {
    pointerwheel(steps);
    markevent();
}

void MemoryBackend::setshift(std::uint8_t bits) {
    shiftbyte().store(bits);
    markevent();
}

// The time is an absolute clock reading, not a delay from now; actions with equal times run in the
// order they were added.
void MemoryBackend::at(std::uint64_t ms, std::function<void()> action) {
    timed_.emplace(ms, std::move(action));
}

void MemoryBackend::atpoll(int n, std::function<void()> action) {
    onpoll_.emplace(n, std::move(action));
}

bool MemoryBackend::hasdisplay() {
    return display;
}
void MemoryBackend::opengraphics() {
    graphicsopen = true;
}
void MemoryBackend::screenresized() {
    ++resizes;
}
void MemoryBackend::closegraphics() {
    graphicsopen = false;
}
bool MemoryBackend::pointerpresent() {
    return pointer;
}

void MemoryBackend::pointerwarped(int x, int y) {
    ++warps;
    warpx = x;
    warpy = y;
    pointermoved(x, y);  // the system pointer follows, as a window's would
}

void MemoryBackend::windowtitle(std::string_view text) {
    title = text;
}

void MemoryBackend::runduetimed() {
    while (!timed_.empty() && timed_.begin()->first <= clock_) {
        // The action leaves the queue before it runs, because it may schedule more actions or
        // throw.
        auto action = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        markevent();
        action();
    }
}

void MemoryBackend::markevent() {
    lastevent_ = clock_;
    lasteventpoll_ = kbhitcalls;
}

// Pending poll actions count as remaining script only while polling, since a sleep never raises
// the poll count. With the last event at 0 and the limit at 60000, reaching 60000 passes and 60001
// throws.
void MemoryBackend::checkidle(bool polling) {
    if (!timed_.empty() || (polling && !onpoll_.empty())) return;
    if (clock_ > lastevent_ + idlelimitms) throw ScriptExhausted{};
}

// An action need not type a key, so the clock jumps from one scheduled time to the next until the
// buffer holds something.
void MemoryBackend::waitforkey() {
    runduetimed();
    while (keybufferempty()) {
        if (timed_.empty()) throw ScriptExhausted{};
        clock_ = std::max(clock_, timed_.begin()->first);
        runduetimed();
    }
}

void MemoryBackend::polled() {
    ++kbhitcalls;
    clock_ += pollms;
    while (!onpoll_.empty() && onpoll_.begin()->first <= kbhitcalls) {
        auto action = std::move(onpoll_.begin()->second);
        onpoll_.erase(onpoll_.begin());
        markevent();
        action();
    }
    runduetimed();
    checkidle(true);
    // Counting polls ends the loop even when pollms is 0 and the clock stands still; unlike the
    // time limit, it applies with actions still pending.
    if (kbhitcalls - lasteventpoll_ > idlepolls) throw ScriptExhausted{};
}

void MemoryBackend::textwrite(std::string_view bytes) {
    textoutput.append(bytes);
}
bool MemoryBackend::textisterminal() {
    return terminal;
}
bool MemoryBackend::textkeywaiting() {
    textkeysread = true;
    return !textkeys_.empty();
}

int MemoryBackend::textreadkey() {
    textkeysread = true;
    // An empty queue gives -1 at once instead of waiting.
    if (textkeys_.empty()) return -1;
    int code = textkeys_.front();
    textkeys_.pop_front();
    return code;
}

void MemoryBackend::textkeysdone() {
    textkeysread = false;
}

// Advances in steps so that each action sees its own time: from 100, a sleep of 50 with an action
// due at 120 runs it at 120, then ends at 150.
void MemoryBackend::sleepms(unsigned ms) {
    std::uint64_t until = clock_ + ms;
    while (!timed_.empty() && timed_.begin()->first <= until) {
        // An action scheduled for a time already past must not turn the clock back.
        clock_ = std::max(clock_, timed_.begin()->first);
        runduetimed();
    }
    clock_ = until;
    checkidle(false);
}

std::uint64_t MemoryBackend::nowms() {
    return clock_;
}
void MemoryBackend::bell() {
    bells.push_back(clock_);
}
void MemoryBackend::exitprocess(int status) {
    throw ProgramExit{status};
}

}  // namespace platform
