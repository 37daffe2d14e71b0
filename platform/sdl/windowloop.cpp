// The window's loop on its own thread: SDL's events into the keyboard buffer and the pointer,
// the framebuffer shown at the window's size (windowscale.h), full screen, the pointer's arrow,
// the bell and the title.
#include "windowloop.h"

#include <SDL.h>
#include <fenv.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "display.h"
#include "platform/keybuffer.h"
#include "platform/palette.h"
#include "platform/pointer.h"
#include "platform/sdlkeys.h"
#include "platform/windowscale.h"
#include "sdl_audio.h"
#include "x11title.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrameTime = std::chrono::microseconds(16'667);  // at most 60 pictures a second
constexpr auto kWarpEchoTime = std::chrono::milliseconds(250);

// The pointer's arrow, drawn over the picture: X black, . white, space clear.
constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 19;
constexpr const char* kArrow[kArrowHeight] = {
    "X           ", "XX          ", "X.X         ", "X..X        ", "X...X       ",
    "X....X      ", "X.....X     ", "X......X    ", "X.......X   ", "X........X  ",
    "X.........X ", "X......XXXXX", "X...X..X    ", "X..XX..X    ", "X.X  X..X   ",
    "XX   X..X   ", "X     X..X  ", "      X..X  ", "       XX   ",
};

// The byte follows the key events in their order (each carries the modifiers as they are after
// it), not SDL's state of the moment, which already holds every key fetched with it: a click
// takes the byte of its place among the keys.
void updateshiftbyte(Uint16 mods) {
    shiftbyte().store(sdlshiftbyte(mods), std::memory_order_relaxed);
}

// The window thread's side: the SDL window, its renderer and the event loop.
class WindowLoop {
  public:
    explicit WindowLoop(WindowShared& shared) : shared_(shared) {}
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
    /// The part `from` of picture shown as the whole 640x480, black around it, the pointer's
    /// arrow on top.
    void show(SDL_Texture* picture, const SDL_Rect& from, const PointerState& pointer, int height);

    WindowShared& shared_;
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
    const int scale = openingscale(desktop.w, desktop.h);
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
            const int bit = pointerbutton(event.button.button);
            buttons_ = event.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit;
            moved(event.button.x, event.button.y);  // a click is where it was made
            pointerbuttons(buttons_);
            break;
        }
        case SDL_MOUSEWHEEL:
            pointerwheel(wheelsteps(event.wheel.y, event.wheel.direction));
            break;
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
    if (fullscreenkey(key.keysym.sym, key.keysym.mod)) {
        if (key.repeat == 0) togglefullscreen();
        return;
    }
    if (auto stroke = sdlkeypress(key.keysym.sym, key.keysym.mod)) keybufferpush(*stroke);
}

void WindowLoop::textinput(const char* text) {
    for (const KeyStroke& stroke : sdltextkeys(text, keydownmods_)) keybufferpush(stroke);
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
void WindowLoop::moved(int logicalx, int logicaly) {
    const int x = std::clamp(logicalx, 0, kLogicalWidth - 1);
    const int y = moderow(logicaly, height_);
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
    const float logicaly = logicalmiddle(y, height_);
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
        show(source_, rows, pointer, height);
        return true;
    }

    // Whole-number scales stay crisp; others are enlarged sharp, then smoothed down.
    const PictureScale scale = picturescale(outw, outh, height, maxtexture_);
    SDL_Texture* picture = source_;
    SDL_Rect from = rows;
    if (targets_) {
        const int w = kScreenWidth * scale.factorx;
        const int h = height * scale.factory;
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
        SDL_SetTextureScaleMode(source_, scale.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
    show(picture, from, pointer, height);
    return true;
}

void WindowLoop::show(SDL_Texture* picture, const SDL_Rect& from, const PointerState& pointer,
                      int height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const SDL_Rect whole{0, 0, kLogicalWidth, kLogicalHeight};
    SDL_RenderCopy(renderer_, picture, &from, &whole);
    if (pointer.visible) {
        const SDL_Rect at{pointer.x, logicaltop(pointer.y, height), kArrowWidth, kArrowHeight};
        SDL_RenderCopy(renderer_, arrow_, nullptr, &at);
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace

void windowthread(WindowShared& shared) {
    // Library code never runs with the program's floating-point traps.
    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the terminal code owns the signals
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, "QUOR");
    bool ok = startvideo();
    const Uint32 event = ok ? SDL_RegisterEvents(1) : static_cast<Uint32>(-1);
    ok = ok && event != static_cast<Uint32>(-1);
    {
        std::lock_guard guard(shared.lock);
        shared.started = true;
        shared.running = ok;
        shared.wakeevent = event;
        shared.answered.notify_all();
    }
    if (!ok) {
        SDL_Quit();
        return;
    }
    {
        WindowLoop loop(shared);
        loop.run();
        std::lock_guard guard(shared.lock);
        shared.running = false;
        shared.windowopen = false;
    }
    keeplibrariesloaded();
    SDL_Quit();
}

}  // namespace platform
