// The window's keys, modifiers, buttons and wheel as SDL numbers them, in the PC's terms: what
// each puts in the keyboard buffer, the shift byte and the mouse driver's bits. No window.
#include <SDL_keycode.h>
#include <SDL_mouse.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sdlkeys.h"

namespace platform {
namespace {

// One key press and the pair it must leave. A key without a character has ascii 0, so scan alone
// tells such keys apart: Up is 0 with 72, Home 0 with 71.
struct PressCase {
    const char* what;
    SDL_Keycode sym;
    std::uint16_t mod;
    int ascii;
    int scan;
};

TEST(SdlKeys, PressesGiveTheBiosCodes) {
    // The modifier picks a run of codes and the key its place in it: plain F1 is 59, so F5 is 63;
    // Shift starts at 84, so Shift+F2 is 85; Ctrl starts at 94, so Ctrl+F10 is 103. F12 lies
    // outside the plain run. Ctrl with a letter gives its place in the alphabet, up to 26 for Z.
    const std::vector<PressCase> cases = {
        {"F1", SDLK_F1, KMOD_NONE, 0, 59},
        {"F12, the last of SDL's run of F keys", SDLK_F12, KMOD_NONE, 0, 134},
        {"right Shift+F2", SDLK_F2, KMOD_RSHIFT, 0, 85},
        {"right Ctrl+F10", SDLK_F10, KMOD_RCTRL, 0, 103},
        {"AltGr+F1 counts as Alt", SDLK_F1, KMOD_RALT, 0, 104},
        {"Caps Lock changes no F key", SDLK_F5, KMOD_CAPS, 0, 63},
        {"Up", SDLK_UP, KMOD_NONE, 0, 72},
        {"left Ctrl+Right", SDLK_RIGHT, KMOD_LCTRL, 0, 116},
        {"Del, SDL's 127, is a name", SDLK_DELETE, KMOD_NONE, 0, 83},
        {"Ins", SDLK_INSERT, KMOD_NONE, 0, 82},
        {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, 0, 81},
        {"Home", SDLK_HOME, KMOD_NONE, 0, 71},
        {"keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, 0, 72},
        {"keypad . without Num Lock", SDLK_KP_PERIOD, KMOD_NONE, 0, 83},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, 13, 28},
        {"Enter", SDLK_RETURN, KMOD_NONE, 13, 28},
        {"right Ctrl+Enter", SDLK_RETURN, KMOD_RCTRL, 10, 28},
        {"Esc", SDLK_ESCAPE, KMOD_NONE, 27, 1},
        {"Backspace, SDL's first character key", SDLK_BACKSPACE, KMOD_NONE, 8, 14},
        {"left Shift+Tab", SDLK_TAB, KMOD_LSHIFT, 0, 15},
        {"Ctrl+A", SDLK_a, KMOD_LCTRL, 1, 30},
        {"Alt+Q", SDLK_q, KMOD_LALT, 0, 16},
        {"Alt+1", SDLK_1, KMOD_LALT, 0, 120},
        {"Ctrl+Z, the last letter", SDLK_z, KMOD_LCTRL, 26, 44},
    };
    for (const PressCase& c : cases) {
        const auto got = sdlkeypress(c.sym, c.mod);
        // An ASSERT, since reading an empty optional below is undefined. A key without a press
        // therefore ends the test, while a wrong code lets the remaining rows run.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(got->ascii, c.ascii) << c.what;
        EXPECT_EQ(got->scan, c.scan) << c.what;
    }
}

// A typing key must stay silent because sdltextkeys delivers its character; with a press as well,
// one stroke would count twice. On the keypad Num Lock decides: with it, 7 is silent because it
// types.
TEST(SdlKeys, KeysThatTypeOrThePcLacksGiveNoPress) {
    struct Silent {
        const char* what;
        SDL_Keycode sym;
        std::uint16_t mod;
    };
    const std::vector<Silent> cases = {
        {"a: its character comes as text", SDLK_a, KMOD_NONE},
        {"Shift+a", SDLK_a, KMOD_LSHIFT},
        {"keypad 7 with Num Lock", SDLK_KP_7, KMOD_NUM},
        {"keypad 5 without Num Lock", SDLK_KP_5, KMOD_NONE},
        {"Caps Lock", SDLK_CAPSLOCK, KMOD_NONE},
        {"left Shift alone", SDLK_LSHIFT, KMOD_LSHIFT},
        {"F13, past the PC's keys", SDLK_F13, KMOD_NONE},
        {"a media key", SDLK_AUDIOPLAY, KMOD_NONE},
        {"Ctrl with a letter past ASCII (a French keyboard's e acute)", 0xE9, KMOD_LCTRL},
        {"SDL's unknown key", SDLK_UNKNOWN, KMOD_LCTRL},
    };
    for (const Silent& c : cases) EXPECT_FALSE(sdlkeypress(c.sym, c.mod).has_value()) << c.what;
}

// Either Alt with either Enter qualifies, and further modifiers do not spoil it. The refusals lack
// Alt, have Ctrl in its place, or have Space in place of Enter.
TEST(SdlKeys, AltEnterIsTheWindowsOwn) {
    EXPECT_TRUE(fullscreenkey(SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(fullscreenkey(SDLK_KP_ENTER, KMOD_LALT | KMOD_NUM));
    EXPECT_TRUE(fullscreenkey(SDLK_RETURN, KMOD_RALT | KMOD_LSHIFT));
    EXPECT_FALSE(fullscreenkey(SDLK_RETURN, KMOD_NONE));
    EXPECT_FALSE(fullscreenkey(SDLK_RETURN, KMOD_LCTRL));
    EXPECT_FALSE(fullscreenkey(SDLK_SPACE, KMOD_LALT));
}

TEST(SdlKeys, TextGivesPrintableAsciiUnlessCtrlOrAltTypedIt) {
    struct Case {
        const char* what;
        std::string text;
        std::uint16_t mod;
        std::vector<std::pair<int, int>> keys;  // ascii, scan
    };
    // Text does not say which key typed it, so the scan code follows from the character: Q has 16
    // like q, and a 5 from the keypad gets the top row's 6. Both bytes of e acute are above 127
    // and give nothing.
    const std::vector<Case> cases = {
        {"a", "a", KMOD_NONE, {{'a', 30}}},
        {"Shift+q", "Q", KMOD_LSHIFT, {{'Q', 16}}},
        {"two characters of one event", "ab", KMOD_NONE, {{'a', 30}, {'b', 48}}},
        {"keypad 5 with Num Lock", "5", KMOD_NUM, {{'5', 6}}},
        {"e acute in UTF-8", "\xC3\xA9", KMOD_NONE, {}},
        {"Ctrl's letter came as its press", "a", KMOD_LCTRL, {}},
        {"X11 sends Alt+x's text too", "x", KMOD_RALT, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> got;
        for (const KeyStroke& k : sdltextkeys(c.text, c.mod)) got.emplace_back(k.ascii, k.scan);
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

TEST(SdlKeys, ShiftByteFromEitherSideOfEachModifier) {
    struct Case {
        std::uint16_t mod;
        int byte;
    };
    // The two Shifts have bits of their own, while both Ctrls share 4 and both Alts share 8; with
    // all held that makes 1 + 2 + 4 + 8 = 15.
    for (const Case c : std::vector<Case>{{KMOD_NONE, 0},
                                          {KMOD_RSHIFT, 1},
                                          {KMOD_LSHIFT, 2},
                                          {KMOD_LCTRL, 4},
                                          {KMOD_RCTRL, 4},
                                          {KMOD_LALT, 8},
                                          {KMOD_RALT, 8},
                                          {KMOD_NUM | KMOD_CAPS | KMOD_LGUI, 0},
                                          {KMOD_SHIFT | KMOD_CTRL | KMOD_ALT, 15}}) {
        EXPECT_EQ(sdlshiftbyte(c.mod), c.byte) << std::hex << c.mod;
    }
}

TEST(SdlKeys, ButtonsAndWheel) {
    // SDL numbers left, middle and right 1, 2 and 3, so a plain shift by its number would swap the
    // bits of right and middle.
    EXPECT_EQ(pointerbutton(SDL_BUTTON_LEFT), 1);
    EXPECT_EQ(pointerbutton(SDL_BUTTON_RIGHT), 2);
    EXPECT_EQ(pointerbutton(SDL_BUTTON_MIDDLE), 4);
    EXPECT_EQ(pointerbutton(SDL_BUTTON_X1), 0);
    EXPECT_EQ(pointerbutton(SDL_BUTTON_X2), 0);
    EXPECT_EQ(wheelsteps(1, SDL_MOUSEWHEEL_NORMAL), 1);
    EXPECT_EQ(wheelsteps(-3, SDL_MOUSEWHEEL_NORMAL), -3);
    // A flipped wheel reports the opposite sign, so the steps are negated back.
    EXPECT_EQ(wheelsteps(1, SDL_MOUSEWHEEL_FLIPPED), -1);
    EXPECT_EQ(wheelsteps(-2, SDL_MOUSEWHEEL_FLIPPED), 2);
}

}  // namespace
}  // namespace platform
