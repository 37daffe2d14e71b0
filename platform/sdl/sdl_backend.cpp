// The users' back end from the program's side: the window thread started, asked and stopped
// (windowloop.h), SDL only woken from here, and the terminal for text mode.
#include "platform/sdl_backend.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "display.h"
#include "platform/keybuffer.h"
#include "platform/pointer.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "windowloop.h"

namespace platform {

// The window thread's shared state, with the program's side of it.
struct SdlBackend::Impl : WindowShared {
    bool start();
    void stop();
    void wake();  // with `lock` held
};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<SdlBackend::Impl*> liveimpl{nullptr};

void stopatexit() {
    if (SdlBackend::Impl* impl = liveimpl.load()) impl->stop();
}

}  // namespace

void SdlBackend::Impl::wake() {
    ++requests;
    requested.notify_all();
    if (!running) return;
    FpuTrapsOff off;
    SDL_Event event{};
    event.type = wakeevent;
    SDL_PushEvent(&event);
}

// Starts the window thread with SDL video on it, if there is a display to show a window on.
bool SdlBackend::Impl::start() {
    std::unique_lock guard(lock);
    if (running) return true;
    if (display == 0) return false;
    if (!displaywanted()) {
        display = 0;  // nothing to connect to, and asking SDL would only make it complain
        return false;
    }
    static std::once_flag exithook;
    std::call_once(exithook, [] {
        // The state the window thread touches must outlive it at exit: create it first.
        screen();
        shiftbyte();
        keybufferempty();
        pointerstate();
        std::atexit(stopatexit);
    });
    liveimpl = this;
    quit = false;
    started = false;
    thread = std::thread(windowthread, std::ref(static_cast<WindowShared&>(*this)));
    answered.wait(guard, [this] { return started; });
    if (!running) {
        guard.unlock();
        thread.join();
        guard.lock();
        display = 0;
        return false;
    }
    display = 1;
    return true;
}

void SdlBackend::Impl::stop() {
    std::unique_lock guard(lock);
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();  // Xlib ends the process from the window thread when the display goes
        return;
    }
    quit = true;
    wake();
    guard.unlock();
    thread.join();
    guard.lock();
    wantwindow = false;
    windowopen = false;
}

SdlBackend::SdlBackend() : impl_(std::make_unique<Impl>()) {}

SdlBackend::~SdlBackend() {
    impl_->stop();
    Impl* self = impl_.get();
    liveimpl.compare_exchange_strong(self, nullptr);
}

void SdlBackend::allowinvisibledisplay(bool allow) {
    allowinvisibledrivers(allow);
}

bool SdlBackend::hasdisplay() {
    {
        // Known once asked: later questions (the mouse driver's reset at exit, say) must not
        // bring a closed window system back.
        std::lock_guard guard(impl_->lock);
        if (impl_->display >= 0) return impl_->display == 1;
    }
    return impl_->start();
}

void SdlBackend::opengraphics() {
    if (!impl_->start()) return;
    std::unique_lock guard(impl_->lock);
    impl_->wantwindow = true;
    impl_->height = screen().height;
    impl_->windowerror.clear();
    impl_->wake();
    impl_->answered.wait(guard, [this] {
        return impl_->windowopen || !impl_->windowerror.empty() || !impl_->running;
    });
    if (impl_->windowopen) return;
    const std::string error = impl_->windowerror;
    guard.unlock();
    std::fprintf(stderr, "QUOR: cannot open a window: %s\n", error.c_str());
    exitprocess(2);
}

void SdlBackend::screenresized() {
    std::lock_guard guard(impl_->lock);
    impl_->height = screen().height;
    impl_->wake();
}

void SdlBackend::closegraphics() {
    impl_->stop();
}

// Asked by the mouse driver's reset, before start-up has looked at the command line: a display
// still to be tried counts, so that the help text waits for no connection.
bool SdlBackend::pointerpresent() {
    std::lock_guard guard(impl_->lock);
    if (impl_->display >= 0) return impl_->display == 1;
    return displaywanted();
}

void SdlBackend::pointerwarped(int x, int y) {
    std::lock_guard guard(impl_->lock);
    if (!impl_->running) return;
    impl_->warp = true;
    impl_->warpx = x;
    impl_->warpy = y;
    impl_->wake();
}

void SdlBackend::windowtitle(std::string_view title) {
    std::lock_guard guard(impl_->lock);
    if (impl_->title == title) return;
    impl_->title = title;
    ++impl_->titles;
    impl_->wake();
}

void SdlBackend::waitforkey() {
    while (!keybufferwait(1000)) {
    }
}

void SdlBackend::textwrite(std::string_view bytes) {
    terminalwrite(bytes);
}
bool SdlBackend::textisterminal() {
    return terminalisatty();
}
bool SdlBackend::textkeywaiting() {
    return terminalkeywaiting();
}
int SdlBackend::textreadkey() {
    return terminalreadkey();
}
void SdlBackend::textkeysdone() {
    terminalkeysdone();
}

void SdlBackend::sleepms(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::uint64_t SdlBackend::nowms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count());
}

void SdlBackend::bell() {
    std::lock_guard guard(impl_->lock);
    if (!impl_->running) return;
    ++impl_->bells;
    impl_->wake();
}

void SdlBackend::exitprocess(int status) {
    impl_->stop();
    std::exit(status);
}

}  // namespace platform
