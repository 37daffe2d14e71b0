// The SDL window: its thread, events into the keyboard buffer and the pointer, the framebuffer
// scaled to the window, full screen, and the terminal for text mode.
#include "platform/sdl_backend.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fenv.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/keybuffer.h"
#include "platform/palette.h"
#include "platform/pckeys.h"
#include "platform/pointer.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "sdl_audio.h"
#include "x11title.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> invisibleallowed{false};

// The picture is always shown as a 4:3 monitor showed it: every mode fills 640x480.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
constexpr auto kFrameTime = std::chrono::microseconds(16'667);  // at most 60 pictures a second
constexpr int kTitleBarAllowance = 40;  // the window's frame must fit on the desktop too
constexpr auto kWarpEchoTime = std::chrono::milliseconds(250);
// The enlarged picture's longest side, whatever the window's size (a window can be made
// 16000 pixels wide): at most some 30 MB, and beyond it SDL's smoothing enlarges it further.
constexpr int kScaledLimit = 3072;

// The pointer's arrow, drawn over the picture: X black, . white, space clear.
constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 19;
constexpr const char* kArrow[kArrowHeight] = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ",
    "X....X      ", "X.....X     ", "X......X    ", "X.......X   ", "X........X  ",
    "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ", "X.X  X..X   ",
    "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   ",
};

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

// A display any driver may show windows on, or a driver asked for by name: worth starting SDL.
bool displaywanted() {
    return invisibleallowed || envset("DISPLAY") || envset("WAYLAND_DISPLAY") ||
           envset("SDL_VIDEODRIVER");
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

// While SDL probes for a display or a sound device, drivers that fail explain themselves on
// standard error (Wayland without a runtime directory, say). The user gets our message instead.
// The program's thread is waiting for the answer meanwhile, so it cannot lose output of its own.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};

// SDL unloads the libraries it loaded (X11, GL drivers, ALSA) when it shuts down. They stay
// mapped instead: graphics end when the program does, and leak reports can then name them.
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

// The keys that have no character, by name; F1 to F12 follow one another in SDL's numbering.
struct NamedKey {
    SDL_Keycode sym;
    int key;
};
constexpr NamedKey kNamedKeys[] = {
    {SDLK_UP, kKeyUp},
    {SDLK_DOWN, kKeyDown},
    {SDLK_LEFT, kKeyLeft},
    {SDLK_RIGHT, kKeyRight},
    {SDLK_HOME, kKeyHome},
    {SDLK_END, kKeyEnd},
    {SDLK_PAGEUP, kKeyPageUp},
    {SDLK_PAGEDOWN, kKeyPageDown},
    {SDLK_INSERT, kKeyInsert},
    {SDLK_DELETE, kKeyDelete},
    {SDLK_KP_0, kKeyPad0},
    {SDLK_KP_1, kKeyPad1},
    {SDLK_KP_2, kKeyPad2},
    {SDLK_KP_3, kKeyPad3},
    {SDLK_KP_4, kKeyPad4},
    {SDLK_KP_5, kKeyPad5},
    {SDLK_KP_6, kKeyPad6},
    {SDLK_KP_7, kKeyPad7},
    {SDLK_KP_8, kKeyPad8},
    {SDLK_KP_9, kKeyPad9},
    {SDLK_KP_PERIOD, kKeyPadPeriod},
    {SDLK_KP_ENTER, kKeyPadEnter},
};

// SDL's keycode of a key is its unshifted character when it has one, as a PcKey's is.
int pckey(SDL_Keycode sym) {
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return kKeyF1 + (sym - SDLK_F1);
    for (const NamedKey& named : kNamedKeys) {
        if (named.sym == sym) return named.key;
    }
    return sym >= SDLK_BACKSPACE && sym < SDLK_DELETE ? static_cast<int>(sym) : 0;
}

// The byte follows the key events in their order (each carries the modifiers as they are after
// it), not SDL's state of the moment, which already holds every key fetched with it: a click
// takes the byte of its place among the keys.
void updateshiftbyte(Uint16 mods) {
    shiftbyte().store(pcshiftbyte((mods & KMOD_LSHIFT) != 0, (mods & KMOD_RSHIFT) != 0,
                                  (mods & KMOD_CTRL) != 0, (mods & KMOD_ALT) != 0),
                      std::memory_order_relaxed);
}

}  // namespace

// What the program's thread and the window thread share. Everything here is under `lock`;
// the window thread's own SDL state lives in WindowLoop.
struct SdlBackend::Impl {
    std::mutex lock;
    std::condition_variable answered;
    std::condition_variable requested;  // the window thread waits here while it has no window
    std::uint64_t requests = 0;         // counts wakes, so that none is missed
    std::thread thread;
    int display = -1;      // not known yet, then 0 or 1
    bool started = false;  // the window thread has answered whether SDL video is up
    bool running = false;  // SDL video is up: wake events may be pushed
    std::uint32_t wakeevent = 0;

    // Requests to the window thread.
    bool quit = false;
    bool wantwindow = false;
    int height = kMaxScreenHeight;
    bool warp = false;
    int warpx = 0;
    int warpy = 0;
    int bells = 0;
    std::string title = "QUOR";
    std::uint64_t titles = 0;  // counts changes of title

    // Answers.
    bool windowopen = false;
    std::string windowerror;

    bool start();
    void stop();
    void wake();  // with `lock` held
    void threadmain();
};

std::atomic<SdlBackend::Impl*> liveimpl{nullptr};

namespace {

// The window thread's side: the SDL window, its renderer and the event loop.
class WindowLoop {
  public:
    explicit WindowLoop(SdlBackend::Impl& shared) : shared_(shared) {}
    ~WindowLoop() {
        closewindow();
        bell_.close();
    }
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    void run();

  private:
    struct Requests {
        bool quit, wantwindow, warp;
        int height, warpx, warpy, bells;
        std::uint64_t serial;
        std::uint64_t titles;
        std::string title;
    };
    Requests take();
    bool openwindow();
    bool makerenderer();
    void renewrenderer();
    bool createtextures();
    void destroytextures();
    void closewindow();
    void handle(const SDL_Event& event);
    void keydown(const SDL_KeyboardEvent& key);
    void textinput(const char* text);
    void windowevent(const SDL_WindowEvent& event);
    void moved(int logicalx, int logicaly);
    void warpto(int x, int y);
    void togglefullscreen();
    void keepwithindisplays();
    bool present();
    void drawarrow(const PointerState& pointer, int height);  // over the picture

    SdlBackend::Impl& shared_;
    SdlBell bell_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;  // the framebuffer in colour, 640 x height used
    SDL_Texture* scaled_ = nullptr;  // the same, enlarged by whole numbers before smoothing
    SDL_Texture* arrow_ = nullptr;
    bool targets_ = false;
    int scaledw_ = 0;
    int scaledh_ = 0;
    int maxtexture_ = 4096;
    long drawnarea_ = 0;  // the largest output the renderer has drawn
    int height_ = kMaxScreenHeight;
    SDL_Rect windowed_{};  // the window's place before it went full screen

    bool dirty_ = true;
    std::uint32_t shownchanges_ = 0;
    PointerState shownpointer_{};
    Clock::time_point nextframe_{};

    std::uint64_t titles_ = 0;  // the title changes shown

    Uint16 keydownmods_ = 0;  // the modifiers of the key press that a text event belongs to
    int buttons_ = 0;

    bool echo_ = false;          // the motion event our own warp causes carries no news
    bool closepending_ = false;  // the close button met a full keyboard buffer
    int echox_ = 0;
    int echoy_ = 0;
    Clock::time_point echountil_{};
};

WindowLoop::Requests WindowLoop::take() {
    std::lock_guard guard(shared_.lock);
    Requests r{shared_.quit,   shared_.wantwindow,
               shared_.warp,   shared_.height,
               shared_.warpx,  shared_.warpy,
               shared_.bells,  shared_.requests,
               shared_.titles, titles_ != shared_.titles ? shared_.title : std::string()};
    shared_.warp = false;
    shared_.bells = 0;
    return r;
}

void WindowLoop::run() {
    for (;;) {
        const Requests r = take();
        if (r.quit) return;
        if (r.wantwindow && window_ == nullptr) {
            height_ = r.height;
            const bool ok = openwindow();
            std::lock_guard guard(shared_.lock);
            shared_.windowopen = ok;
            if (!ok) {
                shared_.windowerror = SDL_GetError();
                if (shared_.windowerror.empty()) shared_.windowerror = "unknown error";
                shared_.wantwindow = false;
            }
            shared_.answered.notify_all();
        } else if (!r.wantwindow && window_ != nullptr) {
            closewindow();
            std::lock_guard guard(shared_.lock);
            shared_.windowopen = false;
            shared_.answered.notify_all();
        }
        if (window_ != nullptr && r.height != height_) {
            height_ = r.height;
            dirty_ = true;
        }
        if (window_ != nullptr && r.titles != titles_) {
            SDL_SetWindowTitle(window_, r.title.c_str());
            setx11latin1name(window_, r.title);
            titles_ = r.titles;
        }
        if (r.warp) warpto(r.warpx, r.warpy);
        if (r.bells > 0) bell_.ring();

        if (window_ == nullptr) {
            // Nothing to show or hear from: sleep until the program asks for something.
            std::unique_lock guard(shared_.lock);
            shared_.requested.wait(guard, [&] { return shared_.requests != r.serial; });
            continue;
        }
        // Sleep until the next picture is due or an event arrives (a key, or a request's wake).
        const auto now = Clock::now();
        if (now >= nextframe_) {
            present();
            nextframe_ = now + kFrameTime;
            if (closepending_) closepending_ = !keybufferpush({27, 1});
        }
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(nextframe_ - now);
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, std::max(static_cast<int>(timeout.count()), 1)) != 0) {
            handle(event);
            while (SDL_PollEvent(&event) != 0) handle(event);
        }
    }
}

bool WindowLoop::openwindow() {
    SDL_Rect desktop{0, 0, kLogicalWidth, kLogicalHeight};
    SDL_GetDisplayUsableBounds(0, &desktop);
    const int scale = std::max(
        1, std::min(desktop.w / kLogicalWidth, (desktop.h - kTitleBarAllowance) / kLogicalHeight));
    // Hidden until the renderer is made: making it may replace the system's window with a new
    // one, and nobody should see (or find) the first.
    std::string title;
    {
        std::lock_guard guard(shared_.lock);
        title = shared_.title;
        titles_ = shared_.titles;
    }
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kLogicalWidth * scale, kLogicalHeight * scale,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) return false;
    SDL_SetWindowMinimumSize(window_, kLogicalWidth / 2, kLogicalHeight / 2);
    if (!makerenderer()) {
        closewindow();
        return false;
    }
    setx11latin1name(window_, title);  // on the system's window the renderer left
    {
        // The sound library may say on standard error why there is no sound (a home it cannot
        // write to, no sound card): the bell may be silent, never noisy. Now, while the
        // program's thread waits for the window, no line of its own can be lost meanwhile.
        QuietStderr quiet;
        bell_.open();
    }
    SDL_ShowWindow(window_);
    SDL_ShowCursor(SDL_DISABLE);  // our own arrow is drawn instead
    dirty_ = true;
    nextframe_ = Clock::now();
    buttons_ = 0;
    pointerbuttons(0);
    updateshiftbyte(SDL_GetModState());
    return true;
}

bool WindowLoop::makerenderer() {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    drawnarea_ = 0;
    return renderer_ != nullptr &&
           SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight) == 0 &&
           createtextures();
}

// What the renderer draws into keeps the largest size the window has had: after a large
// shrink a new renderer gives that memory back.
void WindowLoop::renewrenderer() {
    destroytextures();
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (!makerenderer()) {
        destroytextures();
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    dirty_ = true;
}

bool WindowLoop::createtextures() {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.max_texture_width > 0) {
        maxtexture_ = std::min(info.max_texture_width, info.max_texture_height);
    }
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kScreenWidth, kMaxScreenHeight);
    arrow_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                               kArrowWidth, kArrowHeight);
    if (source_ == nullptr || arrow_ == nullptr) return false;
    SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    Uint32 pixels[kArrowWidth * kArrowHeight];
    for (int y = 0; y < kArrowHeight; ++y) {
        for (int x = 0; x < kArrowWidth; ++x) {
            const char c = kArrow[y][x];
            pixels[y * kArrowWidth + x] = c == 'X' ? 0xFF000000 : c == '.' ? 0xFFFFFFFF : 0;
        }
    }
    SDL_UpdateTexture(arrow_, nullptr, pixels, kArrowWidth * 4);
    SDL_SetTextureBlendMode(arrow_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(arrow_, SDL_ScaleModeNearest);
    return true;
}

void WindowLoop::destroytextures() {
    for (SDL_Texture** t : {&source_, &scaled_, &arrow_}) {
        if (*t != nullptr) SDL_DestroyTexture(*t);
        *t = nullptr;
    }
    scaledw_ = scaledh_ = 0;
}

void WindowLoop::closewindow() {
    if (window_ != nullptr) keeplibrariesloaded();  // the last GL window unloads the GL driver
    destroytextures();
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        SDL_ShowCursor(SDL_ENABLE);
    }
    renderer_ = nullptr;
    window_ = nullptr;
    echo_ = false;
    closepending_ = false;
}

void WindowLoop::handle(const SDL_Event& event) {
    if (window_ == nullptr) return;
    switch (event.type) {
        case SDL_KEYDOWN:
            updateshiftbyte(event.key.keysym.mod);
            keydown(event.key);
            break;
        case SDL_KEYUP:
            updateshiftbyte(event.key.keysym.mod);
            break;
        case SDL_TEXTINPUT:
            textinput(event.text.text);
            break;
        case SDL_MOUSEMOTION:
            moved(event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int bit = event.button.button == SDL_BUTTON_LEFT     ? 1
                            : event.button.button == SDL_BUTTON_RIGHT  ? 2
                            : event.button.button == SDL_BUTTON_MIDDLE ? 4
                                                                       : 0;
            buttons_ = event.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit;
            moved(event.button.x, event.button.y);  // a click is where it was made
            pointerbuttons(buttons_);
            break;
        }
        case SDL_MOUSEWHEEL: {
            const int steps =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            pointerwheel(steps);
            break;
        }
        case SDL_WINDOWEVENT:
            windowevent(event.window);
            break;
        case SDL_KEYMAPCHANGED:
            updateshiftbyte(SDL_GetModState());
            break;
        case SDL_RENDER_DEVICE_RESET:
            destroytextures();
            if (!createtextures()) destroytextures();
            dirty_ = true;
            break;
        case SDL_RENDER_TARGETS_RESET:
            dirty_ = true;
            break;
    }
}

void WindowLoop::keydown(const SDL_KeyboardEvent& key) {
    keydownmods_ = key.keysym.mod;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (alt && (key.keysym.sym == SDLK_RETURN || key.keysym.sym == SDLK_KP_ENTER)) {
        if (key.repeat == 0) togglefullscreen();
        return;  // the window's own key: the program never sees it
    }
    const KeyMods mods{
        .shift = (key.keysym.mod & KMOD_SHIFT) != 0,
        .ctrl = (key.keysym.mod & KMOD_CTRL) != 0,
        .alt = alt,
        .numlock = (key.keysym.mod & KMOD_NUM) != 0,
    };
    if (auto stroke = pckeypress(pckey(key.keysym.sym), mods)) keybufferpush(*stroke);
}

void WindowLoop::textinput(const char* text) {
    // With Ctrl or Alt held the key press already gave its code (X11 still sends Alt+letter's
    // text). Other characters than ASCII have no place in the PC's buffer here.
    if ((keydownmods_ & (KMOD_CTRL | KMOD_ALT)) != 0) return;
    for (const char* c = text; *c != '\0'; ++c) {
        if (auto stroke = pctextchar(static_cast<unsigned char>(*c))) keybufferpush(*stroke);
    }
}

void WindowLoop::windowevent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            // The close button is Esc: the program ends its own way. A full buffer only delays
            // it until the program has read a key.
            closepending_ = !keybufferpush({27, 1});
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            updateshiftbyte(SDL_GetModState());
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            keepwithindisplays();
            dirty_ = true;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
            dirty_ = true;
            break;
    }
}

// What a window is drawn into grows with it: 1 GB for a window made 16000 pixels square,
// which no screen shows. A window larger than all the screens together is made that large
// again before anything is drawn at its size.
void WindowLoop::keepwithindisplays() {
    SDL_Rect all{};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0) SDL_UnionRect(&all, &bounds, &all);
    }
    if (all.w <= 0 || all.h <= 0) return;
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    if (w > all.w || h > all.h) SDL_SetWindowSize(window_, std::min(w, all.w), std::min(h, all.h));
}

// Mouse events arrive in the 640x480 logical picture; the program counts in its mode's pixels.
// A logical row counts for the mode's line under its middle, the line it mostly shows.
void WindowLoop::moved(int logicalx, int logicaly) {
    const int x = std::clamp(logicalx, 0, kLogicalWidth - 1);
    const int y =
        (2 * std::clamp(logicaly, 0, kLogicalHeight - 1) + 1) * height_ / (2 * kLogicalHeight);
    if (echo_) {
        echo_ = false;
        if (Clock::now() < echountil_ && std::abs(x - echox_) <= 1 && std::abs(y - echoy_) <= 1) {
            return;
        }
    }
    pointermoved(x, y);
}

void WindowLoop::warpto(int x, int y) {
    // Only a pointer that is over the window follows the program; one elsewhere stays put.
    if (window_ == nullptr || renderer_ == nullptr || SDL_GetMouseFocus() != window_) return;
    const float logicalx = static_cast<float>(x) + 0.5F;
    const float logicaly =
        (static_cast<float>(y) + 0.5F) * kLogicalHeight / static_cast<float>(height_);
    int windowx = 0;
    int windowy = 0;
    SDL_RenderLogicalToWindow(renderer_, logicalx, logicaly, &windowx, &windowy);
    SDL_WarpMouseInWindow(window_, windowx, windowy);
    echo_ = true;
    echox_ = x;
    echoy_ = y;
    echountil_ = Clock::now() + kWarpEchoTime;
}

void WindowLoop::togglefullscreen() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) == 0) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window_, 0);
        // Without a window manager SDL keeps the full-screen size in mind: say it again.
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
    dirty_ = true;
}

// Shows the framebuffer and the pointer when either changed since the last picture.
bool WindowLoop::present() {
    const Screen& s = screen();
    const std::uint32_t changes = s.changes.load(std::memory_order_relaxed);
    const PointerState pointer = pointerstate();
    const bool pointermoved =
        pointer.visible != shownpointer_.visible ||
        (pointer.visible && (pointer.x != shownpointer_.x || pointer.y != shownpointer_.y));
    if (!dirty_ && changes == shownchanges_ && !pointermoved) return false;
    int outw = kLogicalWidth;
    int outh = kLogicalHeight;
    if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &outw, &outh);
    const long area = static_cast<long>(outw) * outh;
    if (renderer_ == nullptr || area * 4 < drawnarea_) renewrenderer();
    drawnarea_ = std::max(drawnarea_, area);
    if (source_ == nullptr) return false;
    dirty_ = false;
    shownchanges_ = changes;
    shownpointer_ = pointer;

    const int height = height_;
    const SDL_Rect rows{0, 0, kScreenWidth, height};
    void* texels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source_, &rows, &texels, &pitch) == 0) {
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<char*>(texels) +
                                                  static_cast<std::ptrdiff_t>(y) * pitch);
            for (int x = 0; x < kScreenWidth; ++x) row[x] = 0xFF000000 | kVgaPalette[s.at(x, y)];
        }
        SDL_UnlockTexture(source_);
    }

    // Full screen shows the picture as crisp as a window at a whole size: the largest whole
    // factor that fits, centred, black around, each pixel one of the 16 colours (200 and 350
    // lines as rows of whole pixels, some one taller than others).
    const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_RenderSetIntegerScale(renderer_, fullscreen ? SDL_TRUE : SDL_FALSE);
    if (fullscreen) {
        SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect whole{0, 0, kLogicalWidth, kLogicalHeight};
        SDL_RenderCopy(renderer_, source_, &rows, &whole);
        drawarrow(pointer, height);
        SDL_RenderPresent(renderer_);
        return true;
    }

    // Whole-number scales stay crisp. Otherwise each pixel is first enlarged by whole numbers
    // (sharp), and only that is smoothed down to the window: 200 lines become 480 evenly.
    const double scale = std::min(static_cast<double>(outw) / kLogicalWidth,
                                  static_cast<double>(outh) / kLogicalHeight);
    const int limit = std::min(maxtexture_, kScaledLimit);
    const int factorx =
        std::clamp(static_cast<int>(std::ceil(scale * kLogicalWidth / kScreenWidth - 1e-6)), 1,
                   limit / kScreenWidth);
    const int factory = std::clamp(
        static_cast<int>(std::ceil(scale * kLogicalHeight / height - 1e-6)), 1, limit / height);
    SDL_Texture* picture = source_;
    SDL_Rect from = rows;
    if (targets_) {
        const int w = kScreenWidth * factorx;
        const int h = height * factory;
        if (scaled_ == nullptr || w != scaledw_ || h != scaledh_) {
            if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
            scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_TARGET, w, h);
            if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
            scaledw_ = w;
            scaledh_ = h;
        }
        if (scaled_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
            SDL_RenderCopy(renderer_, source_, &rows, nullptr);
            SDL_SetRenderTarget(renderer_, nullptr);
            picture = scaled_;
            from = {0, 0, w, h};
        }
    }
    if (picture == source_) {
        const bool whole = scale == std::floor(scale) && kLogicalHeight % height == 0;
        SDL_SetTextureScaleMode(source_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }

    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect whole{0, 0, kLogicalWidth, kLogicalHeight};
    SDL_RenderCopy(renderer_, picture, &from, &whole);
    drawarrow(pointer, height);
    SDL_RenderPresent(renderer_);
    return true;
}

void WindowLoop::drawarrow(const PointerState& pointer, int height) {
    if (!pointer.visible) return;
    const SDL_Rect at{pointer.x, pointer.y * kLogicalHeight / height, kArrowWidth, kArrowHeight};
    SDL_RenderCopy(renderer_, arrow_, nullptr, &at);
}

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
    thread = std::thread(&Impl::threadmain, this);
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

void SdlBackend::Impl::threadmain() {
    // Library code never runs with the program's floating-point traps.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal code owns the signals
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "QUOR");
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
    const Uint32 event = ok ? SDL_RegisterEvents(1) : static_cast<Uint32>(-1);
    ok = ok && event != static_cast<Uint32>(-1);
    {
        std::lock_guard guard(lock);
        started = true;
        running = ok;
        wakeevent = event;
        answered.notify_all();
    }
    if (!ok) {
        SDL_Quit();
        return;
    }
    {
        WindowLoop loop(*this);
        loop.run();
        std::lock_guard guard(lock);
        running = false;
        windowopen = false;
    }
    keeplibrariesloaded();
    SDL_Quit();
}

SdlBackend::SdlBackend() : impl_(std::make_unique<Impl>()) {}

SdlBackend::~SdlBackend() {
    impl_->stop();
    Impl* self = impl_.get();
    liveimpl.compare_exchange_strong(self, nullptr);
}

void SdlBackend::allowinvisibledisplay(bool allow) {
    invisibleallowed = allow;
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
