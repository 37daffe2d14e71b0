// The tables from SDL's keys, modifiers and buttons to the PC's codes.
#include "platform/sdlkeys.h"

#include <SDL_mouse.h>

#include "platform/pckeys.h"

namespace platform {

namespace {

// The keys that have no character, by name; F1 to F12 follow one another in SDL's numbering.
struct NamedKey {
    SDL_Keycode sym;
    int key;
};
// Searched before the plain character range in pckey, so an entry here wins. A key in neither
// place comes out as 0.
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

// True if at least one bit of keys is set: KMOD_CTRL joins the left and right bits, so either Ctrl
// key is enough.
bool held(std::uint16_t mod, SDL_Keymod keys) {
    return (mod & keys) != 0;
}

}  // namespace

int pckey(SDL_Keycode sym) {
    // Relies on the kKey codes for F1 to F12 being consecutive too: F3 gives kKeyF1 + 2.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return kKeyF1 + (sym - SDLK_F1);
    for (const NamedKey& named : kNamedKeys) {
        if (named.sym == sym) return named.key;
    }
    // SDL's codes from 8 to 126 are the ASCII characters themselves, so 'a' gives 97. Delete, 127,
    // is left to the table; keys such as Shift alone lie far above and give 0.
    return sym >= SDLK_BACKSPACE && sym < SDLK_DELETE ? static_cast<int>(sym) : 0;
}

std::optional<KeyStroke> sdlkeypress(SDL_Keycode sym, std::uint16_t mod) {
    const KeyMods mods{
        .shift = held(mod, KMOD_SHIFT),
        .ctrl = held(mod, KMOD_CTRL),
        .alt = held(mod, KMOD_ALT),
        .numlock = held(mod, KMOD_NUM),
    };
    return pckeypress(pckey(sym), mods);
}

bool fullscreenkey(SDL_Keycode sym, std::uint16_t mod) {
    // The window loop asks this before sdlkeypress, so Alt+Enter is not queued as a key as well.
    return held(mod, KMOD_ALT) && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER);
}

std::vector<KeyStroke> sdltextkeys(std::string_view text, std::uint16_t mod) {
    // With Ctrl or Alt held the key press already gave its code (X11 still sends Alt+letter's
    // text).
    std::vector<KeyStroke> keys;
    // The cast is needed because C++ turns the OR of two enum values into an int.
    if (held(mod, static_cast<SDL_Keymod>(KMOD_CTRL | KMOD_ALT))) return keys;
    for (const char c : text) {
        if (auto stroke = pctextchar(static_cast<unsigned char>(c))) keys.push_back(*stroke);
    }
    return keys;
}

std::uint8_t sdlshiftbyte(std::uint16_t mod) {
    // The two Shift keys are told apart; Ctrl and Alt count from either side.
    return pcshiftbyte(held(mod, KMOD_LSHIFT), held(mod, KMOD_RSHIFT), held(mod, KMOD_CTRL),
                       held(mod, KMOD_ALT));
}

// Gives a bit, not SDL's number (middle is 2 there, right 3), so that held buttons add up: left
// and right together make 3. The 0 for other buttons leaves the caller's mask unchanged.
int pointerbutton(std::uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 4;
        default:
            return 0;
    }
}

int wheelsteps(std::int32_t y, std::uint32_t direction) {
    // SDL reverses the sign when scrolling is flipped; negating undoes it, so a flipped -1 becomes
    // 1.
    return direction == SDL_MOUSEWHEEL_FLIPPED ? -y : y;
}

}  // namespace platform
