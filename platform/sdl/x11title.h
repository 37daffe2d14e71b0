// The window's title as X11 reads it: WM_NAME in Latin-1, which its type STRING means, beside
// the UTF-8 of _NET_WM_NAME. Apart from the back end, whose names the X headers would clash with.
#pragma once

#include <string_view>

struct SDL_Window;

namespace platform {

/// The title's Latin-1 form (a character past U+00FF, or a byte that is no UTF-8, as '?').
std::string latin1title(std::string_view utf8);

/// After SDL has given the window its title (utf8): on SDL's X11 driver, WM_NAME set again to
/// the title's Latin-1 form, where SDL leaves the UTF-8 bytes. Nothing on other drivers.
void setx11latin1name(SDL_Window* window, std::string_view utf8);

}  // namespace platform
