// WM_NAME in Latin-1. SDL gives it the title's UTF-8 bytes, which a task bar reading WM_NAME as
// its type says shows as "cafÃ©"; _NET_WM_NAME, which SDL sets as UTF-8, stays as it is.
#include "x11title.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <string>

#include "platform/codepage.h"

namespace platform {

std::string latin1title(std::string_view utf8) {
    std::string latin1;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t u = 0;
        const std::size_t length = utf8char(utf8, at, &u);
        at += length != 0 ? length : 1;
        latin1 += length != 0 && u <= 0xFF ? static_cast<char>(u) : '?';
    }
    return latin1;
}

void setx11latin1name(SDL_Window* window, std::string_view utf8) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    // libX11 is reached through the copy SDL loaded: nothing links against it.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using Change = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    auto change = reinterpret_cast<Change>(dlsym(x11, "XChangeProperty"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    if (change != nullptr && flush != nullptr) {
        const std::string latin1 = latin1title(utf8);
        change(info.info.x11.display, info.info.x11.window, XA_WM_NAME, XA_STRING, 8,
               PropModeReplace, reinterpret_cast<const unsigned char*>(latin1.data()),
               static_cast<int>(latin1.size()));
        flush(info.info.x11.display);
    }
    dlclose(x11);
#else
    (void)window;
    (void)utf8;
#endif
}

}  // namespace platform
