// The display probed through the environment and SDL's video drivers, and the X connection
// watched once it is up.
#include "display.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> invisibleallowed{false};

// With no display, SDL falls back to drivers that show nothing; those are no screen to draw on.
bool invisibledriver(const char* name) {
    return name == nullptr || std::strcmp(name, "offscreen") == 0 ||
           std::strcmp(name, "dummy") == 0;
}

bool envset(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A local X server may refuse a connection that comes right after another one closed (SDL
// opens two in a row): a display that is named is asked again for a while before the program
// concludes there is none.
constexpr auto kDisplayPatience = std::chrono::milliseconds(1000);
constexpr auto kDisplayRetryGap = std::chrono::milliseconds(50);

bool displaynamed() {
    // SDL_VIDEODRIVER naming an invisible driver asks for no screen: nothing to wait for.
    if (envset("SDL_VIDEODRIVER") && invisibledriver(std::getenv("SDL_VIDEODRIVER"))) {
        return false;
    }
    return envset("DISPLAY") || envset("WAYLAND_DISPLAY");
}

// The driver the user asked SDL for, when it is one that shows a window; null otherwise.
const char* driverasked() {
    const char* name = std::getenv("SDL_VIDEODRIVER");
    return name != nullptr && *name != '\0' && !invisibledriver(name) ? name : nullptr;
}

// Whether a failure may be the X server's refusal of a quick second connection, which goes
// away when asked again.
bool mayanswerlater() {
    const char* driver = driverasked();
    return envset("DISPLAY") && (driver == nullptr || std::strcmp(driver, "x11") == 0);
}

// The line for a display that never answered: the driver's own words when another driver
// than X's was asked for by name (the display named may have nothing to do with it), else
// the display's name.
std::string displayfailure(const std::string& error) {
    const char* driver = driverasked();
    if (driver != nullptr && !mayanswerlater()) {
        return std::string("QUOR: cannot start the video driver ") + driver + ": " + error + "\n";
    }
    std::string names;
    if (envset("DISPLAY")) names = std::getenv("DISPLAY");
    if (envset("WAYLAND_DISPLAY")) {
        if (!names.empty()) names += " or the Wayland display ";
        names += std::getenv("WAYLAND_DISPLAY");
    }
    return "QUOR: cannot open the display " + names + "\n";
}

// Xlib's own handler for a lost connection (the server ended, the window was killed, a
// forwarded link dropped) calls exit() on whichever thread met the loss; the exit handlers
// then wait on the window thread, which is the one gone. Ours ends the process at once,
// with the terminal put back and one line that names the display.
char lostdisplay[160];
std::atomic<bool> displaylost{false};

int ondisplaylost(void*) {
    if (!displaylost.exchange(true)) stopnow(2, lostdisplay);
    for (;;) pause();  // another thread met the loss first and is ending the process
}

// Takes over from Xlib's handler when SDL's X11 driver is in use. libX11 is reached
// through the copy SDL loaded: nothing links against it.
void watchx11connection() {
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) return;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using Handler = int (*)(void*);
    auto sethandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(x11, "XSetIOErrorHandler"));
    if (sethandler != nullptr) {
        const char* name = std::getenv("DISPLAY");
        std::snprintf(lostdisplay, sizeof lostdisplay,
                      "QUOR: lost the connection to the display %s\n", name != nullptr ? name : "");
        sethandler(ondisplaylost);
    }
    dlclose(x11);
}

}  // namespace

void allowinvisibledrivers(bool allow) {
    invisibleallowed = allow;
}

bool displaywanted() {
    return invisibleallowed || envset("DISPLAY") || envset("WAYLAND_DISPLAY") ||
           envset("SDL_VIDEODRIVER");
}

bool startvideo() {
    const auto giveup = Clock::now() + kDisplayPatience;
    bool ok = false;
    for (;;) {
        {
            QuietStderr quiet;
            ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (ok && !invisibleallowed && invisibledriver(SDL_GetCurrentVideoDriver())) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            ok = false;
        }
        if (ok || !mayanswerlater() || Clock::now() >= giveup) break;
        std::this_thread::sleep_for(kDisplayRetryGap);
    }
    if (ok) {
        watchx11connection();
    } else if (displaynamed() || driverasked() != nullptr) {
        const char* error = SDL_GetError();
        std::fputs(displayfailure(*error != '\0' ? error : "unknown error").c_str(), stderr);
    }
    return ok;
}

QuietStderr::QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 2);
        ::close(null);
    }
}

QuietStderr::~QuietStderr() {
    if (saved_ >= 0) {
        dup2(saved_, 2);
        ::close(saved_);
    }
}

void keeplibrariesloaded() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            }
            return 0;
        },
        &names);
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
