// The window's keys, modifiers, buttons and wheel in the PC's terms: what SDL's events put in
// the keyboard buffer, the shift byte and the mouse driver's bits. Only SDL's numbering is used,
// no SDL call, so that the tables are tested without a window.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/backend.h"

namespace platform {

/// SDL's keycode as a PcKey (pckeys.h): its unshifted character when it has one, as a PcKey's
/// is, or the key's name; 0 for a key the PC lacks.
int pckey(SDL_Keycode sym);

/// The buffer entry for a key press with SDL's modifiers (KMOD_*) held, or nothing when the key
/// gives none: a key that types gives its character as text (sdltextkeys), unless Ctrl or Alt
/// is held.
std::optional<KeyStroke> sdlkeypress(SDL_Keycode sym, std::uint16_t mod);

/// Whether a key press is the window's own, which the program never sees: Alt+Enter (either
/// Enter), full screen on and off.
bool fullscreenkey(SDL_Keycode sym, std::uint16_t mod);

/// The buffer entries for the text a key press typed (UTF-8), mod being that press's
/// modifiers: none when Ctrl or Alt was held (the press gave its code already) and none for
/// characters past ASCII, which have no place in the PC's buffer here.
std::vector<KeyStroke> sdltextkeys(std::string_view text, std::uint16_t mod);

/// The BIOS shift-state byte (PcShift) of SDL's modifiers.
std::uint8_t sdlshiftbyte(std::uint16_t mod);

/// The mouse driver's bit for SDL's button (SDL_BUTTON_*): 1 left, 2 right, 4 middle, 0 for
/// any other.
int pointerbutton(std::uint8_t button);

/// The wheel's steps, away from the user positive, from SDL's y and direction
/// (SDL_MOUSEWHEEL_FLIPPED turns them round).
int wheelsteps(std::int32_t y, std::uint32_t direction);

}  // namespace platform
