// The PC codes the window puts in the keyboard buffer, and the shift-state byte.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pckeys.h"

namespace platform {
namespace {

// Checks the conversions that turn keys, characters and terminal sequences into PC keyboard codes,
// mostly with tables of inputs and expected answers. Key presses go through pckeypress, typed
// characters through pctextchar and escape sequences through pcterminalkey; each returns an
// optional pair of character and scan code, empty when that route has nothing to give. pckeypress
// is empty for plain typing keys because pctextchar supplies their codes. pcshiftbyte packs four
// key states into one number.
constexpr KeyMods kNone{};
constexpr KeyMods kShift{.shift = true};
constexpr KeyMods kCtrl{.ctrl = true};
constexpr KeyMods kAlt{.alt = true};
constexpr KeyMods kNumLock{.numlock = true};

struct PressCase {
    const char* what;
    int key;
    KeyMods mods;
    // Zero stands for a key without a character, told apart by its scan code alone: F1 and F2 both
    // have 0 here, but 59 and 60 below.
    int ascii;
    int scan;
};

TEST(PcKeyPress, GivesTheBiosCodes) {
    // F1 to F10 run in banks of ten: 59 to 68 plain, 84 to 93 with Shift, 94 to 103 with Ctrl and
    // 104 to 113 with Alt, so Ctrl+F10 is 94 + 9 = 103. F11 and F12 lie outside the plain run.
    // With several modifiers held, Alt goes before Ctrl and Ctrl before Shift.
    const std::vector<PressCase> cases = {
        {"Enter", '\r', kNone, 13, 28},
        {"Ctrl+Enter", '\r', kCtrl, 10, 28},
        {"keypad Enter", kKeyPadEnter, kNumLock, 13, 28},
        {"Backspace", '\b', kNone, 8, 14},
        {"Ctrl+Backspace", '\b', kCtrl, 127, 14},
        {"Tab", '\t', kNone, 9, 15},
        {"Shift+Tab", '\t', kShift, 0, 15},
        {"Esc", 27, kNone, 27, 1},
        {"Shift+Esc", 27, kShift, 27, 1},
        {"F1", kKeyF1, kNone, 0, 59},
        {"F2", kKeyF2, kNone, 0, 60},
        {"F5", kKeyF5, kNone, 0, 63},
        {"F6", kKeyF6, kNone, 0, 64},
        {"F7", kKeyF7, kNone, 0, 65},
        {"F10", kKeyF10, kNone, 0, 68},
        {"F11", kKeyF11, kNone, 0, 133},
        {"F12", kKeyF12, kNone, 0, 134},
        {"Shift+F1", kKeyF1, kShift, 0, 84},
        {"Shift+F10", kKeyF10, kShift, 0, 93},
        {"Ctrl+F1", kKeyF1, kCtrl, 0, 94},
        {"Ctrl+F10", kKeyF10, kCtrl, 0, 103},
        {"Alt+F1", kKeyF1, kAlt, 0, 104},
        {"Alt+F10", kKeyF10, kAlt, 0, 113},
        {"Ctrl+Shift+F1: Ctrl wins", kKeyF1, {.shift = true, .ctrl = true}, 0, 94},
        {"Alt+Ctrl+F1: Alt wins", kKeyF1, {.ctrl = true, .alt = true}, 0, 104},
        {"Up", kKeyUp, kNone, 0, 72},
        {"Down", kKeyDown, kNone, 0, 80},
        {"Ctrl+Down", kKeyDown, kCtrl, 0, 145},
        {"Alt+Up", kKeyUp, kAlt, 0, 152},
        {"Alt+Down", kKeyDown, kAlt, 0, 160},
        {"Left", kKeyLeft, kNone, 0, 75},
        {"Right", kKeyRight, kNone, 0, 77},
        {"Shift+Right", kKeyRight, kShift, 0, 77},
        {"Ctrl+Right", kKeyRight, kCtrl, 0, 116},
        {"Home", kKeyHome, kNone, 0, 71},
        {"End", kKeyEnd, kNone, 0, 79},
        {"PgUp", kKeyPageUp, kNone, 0, 73},
        {"PgDn", kKeyPageDown, kNone, 0, 81},
        {"Ins", kKeyInsert, kNone, 0, 82},
        {"Del", kKeyDelete, kNone, 0, 83},
        {"keypad 8 without Num Lock", kKeyPad8, kNone, 0, 72},
        {"keypad 0 without Num Lock", kKeyPad0, kNone, 0, 82},
        {"keypad 4 without Num Lock", kKeyPad4, kNone, 0, 75},
        {"keypad 6 without Num Lock", kKeyPad6, kNone, 0, 77},
        {"keypad 9 without Num Lock", kKeyPad9, kNone, 0, 73},
        {"keypad . without Num Lock", kKeyPadPeriod, kNone, 0, 83},
        {"Ctrl+A", 'a', kCtrl, 1, 30},
        {"Ctrl+C", 'c', kCtrl, 3, 46},
        {"Ctrl+Shift+Z", 'z', {.shift = true, .ctrl = true}, 26, 44},
        {"Ctrl+[", '[', kCtrl, 27, 26},
        {"Alt+A", 'a', kAlt, 0, 30},
        {"Alt+Q", 'q', kAlt, 0, 16},
        {"Alt+M", 'm', kAlt, 0, 50},
        {"Alt+Shift+X", 'x', {.shift = true, .alt = true}, 0, 45},
        {"Alt+1", '1', kAlt, 0, 120},
        {"Alt+0", '0', kAlt, 0, 129},
        {"Alt+Space", ' ', kAlt, 32, 57},
    };
    for (const PressCase& c : cases) {
        const auto got = pckeypress(c.key, c.mods);
        // An empty result ends the test here, since the checks below would read through an empty
        // optional; a wrong code lets the remaining rows run.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(got->ascii, c.ascii) << c.what;
        EXPECT_EQ(got->scan, c.scan) << c.what;
    }
}

// An answer here would enter a character twice, once as a key and once as text. The modifiers
// decide: 'a' is empty alone or with Shift, but Ctrl makes it character 1.
TEST(PcKeyPress, KeysThatTypeLeaveTheirCharacterToTextInput) {
    struct Silent {
        const char* what;
        int key;
        KeyMods mods;
    };
    const std::vector<Silent> cases = {
        {"a", 'a', kNone},
        {"Shift+a", 'a', kShift},
        {"Space", ' ', kNone},
        {"digit", '7', kNone},
        {"punctuation", '/', kNone},
        {"keypad 7 with Num Lock", kKeyPad7, kNumLock},
        {"keypad 5 without Num Lock", kKeyPad5, kNone},
        {"Ctrl+/", '/', kCtrl},
        {"unknown key", 0x7FFF, kNone},
    };
    for (const Silent& c : cases) EXPECT_FALSE(pckeypress(c.key, c.mods).has_value()) << c.what;
}

// The keys as a terminal sends them (the bytes after ESC) give the codes the window's do.
TEST(PcTerminalKey, GivesTheBiosCodes) {
    struct Case {
        const char* sequence;
        int ascii;
        int scan;
    };
    // The number after the semicolon is one plus the modifiers, Shift 1, Alt 2 and Ctrl 4: the 7
    // in [1;7A is 1 + 2 + 4. Terminals differ in spelling, hence OQ, [12~ and [[B for the same F2.
    // A single letter means Alt with that letter, so x and X both give 45.
    const std::vector<Case> cases = {
        {"[A", 0, 72},      {"OA", 0, 72},      {"[B", 0, 80},
        {"[1;3B", 0, 160},  {"[1;5B", 0, 145},  {"[1;2B", 0, 80},
        {"[1;7A", 0, 152},  // Ctrl+Alt: Alt wins
        {"[C", 0, 77},      {"[1;5D", 0, 115},  {"[H", 0, 71},
        {"[1~", 0, 71},     {"[7~", 0, 71},     {"[F", 0, 79},
        {"[4~", 0, 79},     {"[2~", 0, 82},     {"[3;5~", 0, 147},
        {"[5~", 0, 73},     {"[6;3~", 0, 161},  {"OP", 0, 59},
        {"OQ", 0, 60},      {"[1;2Q", 0, 85},   {"[12~", 0, 60},
        {"[[B", 0, 60},     {"[[E", 0, 63},     {"[15~", 0, 63},
        {"[17~", 0, 64},    {"[18;2~", 0, 90},  {"[21~", 0, 68},
        {"[21;5~", 0, 103}, {"[21;3~", 0, 113}, {"[24~", 0, 134},
        {"[Z", 0, 15},      {"x", 0, 45},       {"X", 0, 45},
        {"O", 0, 24},  // Alt+O: ESC O alone
    };
    for (const Case& c : cases) {
        const auto got = pcterminalkey(c.sequence);
        ASSERT_TRUE(got.has_value()) << c.sequence;
        EXPECT_EQ(got->ascii, c.ascii) << c.sequence;
        EXPECT_EQ(got->scan, c.scan) << c.sequence;
    }
    // Incomplete or unlisted sequences must give no answer rather than a guess: [1;5 has a
    // modifier but no final byte to name the key.
    for (const char* unknown : {"", "[", "[99~", "[1;5", "[[F", "OZ", "1", "[1\x01A"}) {
        EXPECT_FALSE(pcterminalkey(unknown).has_value()) << unknown;
    }
}

// The scan code is that of the key that types the character on a US keyboard, so '1' and '!' share
// 2, while the character itself passes through unchanged.
TEST(PcTextChar, PrintableAsciiWithItsKeysScanCode) {
    struct Case {
        char32_t c;
        int scan;
    };
    for (const Case& c : std::vector<Case>{{'a', 30},
                                           {'A', 30},
                                           {'z', 44},
                                           {'1', 2},
                                           {'!', 2},
                                           {'0', 11},
                                           {' ', 57},
                                           {'~', 41},
                                           {'|', 43},
                                           {'?', 53},
                                           {'"', 40}}) {
        const auto got = pctextchar(c.c);
        ASSERT_TRUE(got.has_value()) << static_cast<char>(c.c);
        EXPECT_EQ(got->ascii, c.c);
        EXPECT_EQ(got->scan, c.scan) << static_cast<char>(c.c);
    }
    // Just outside the accepted range of 32 to 126 as well as far from it: 127 directly follows
    // '~'.
    EXPECT_FALSE(pctextchar(U'\u00e4').has_value());
    EXPECT_FALSE(pctextchar(127).has_value());
    EXPECT_FALSE(pctextchar('\n').has_value());
}

// The left Shift is the first argument but the second bit, so swapping the first two arguments
// would swap the answers 1 and 2. The bits add up: 1 + 2 + 4 + 8 = 15.
TEST(PcShiftByte, RightShiftIsBitZeroLeftShiftBitOne) {
    EXPECT_EQ(pcshiftbyte(false, false, false, false), 0);
    EXPECT_EQ(pcshiftbyte(false, true, false, false), 1);
    EXPECT_EQ(pcshiftbyte(true, false, false, false), 2);
    EXPECT_EQ(pcshiftbyte(false, false, true, false), 4);
    EXPECT_EQ(pcshiftbyte(false, false, false, true), 8);
    EXPECT_EQ(pcshiftbyte(true, true, true, true), 15);
}

}  // namespace
}  // namespace platform
