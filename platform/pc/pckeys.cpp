// The tables from the window's keys to the PC's character codes and scan codes.
#include "platform/pckeys.h"

#include <array>
#include <string_view>

namespace platform {

namespace {

// Scan codes of the US keyboard's character keys, unshifted and shifted, key by key.
struct ScanRow {
    // Scan code of the row's first key; the keys after it count up by one per position.
    std::uint8_t first;
    std::string_view plain;
    // Must be as long as plain, because charscan indexes both strings with the same position.
    std::string_view shifted;
};
constexpr std::array<ScanRow, 6> kCharRows = {{
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\", "|"},
    {44, "zxcvbnm,./", "ZXCVBNM<>?"},
    {57, " ", " "},
}};

// A character and its shifted form share one key and so one scan code: 'e' and 'E' are both at
// index 2 of the row that starts at 16, giving 18. A character in no row gives 0.
std::uint8_t charscan(char32_t c) {
    for (const ScanRow& row : kCharRows) {
        for (std::size_t i = 0; i < row.plain.size(); ++i) {
            if (c == static_cast<unsigned char>(row.plain[i]) ||
                c == static_cast<unsigned char>(row.shifted[i])) {
                return static_cast<std::uint8_t>(row.first + i);
            }
        }
    }
    return 0;
}

// Extended keys give 0 and a scan code that depends on the strongest modifier held.
struct ExtendedRow {
    int key;
    // The scan codes to report with no modifier, Shift, Ctrl or Alt. The cursor block's rows
    // repeat the plain code under shift, so Shift makes no difference there.
    std::uint8_t plain, shift, ctrl, alt;
};
constexpr std::array<ExtendedRow, 22> kExtended = {{
    {kKeyF1, kScanF1, 84, 94, 104},  {kKeyF2, kScanF2, kScanShiftF2, 95, 105},
    {kKeyF3, kScanF3, 86, 96, 106},  {kKeyF4, kScanF4, 87, 97, 107},
    {kKeyF5, kScanF5, 88, 98, 108},  {kKeyF6, kScanF6, 89, 99, 109},
    {kKeyF7, kScanF7, 90, 100, 110}, {kKeyF8, kScanF8, 91, 101, 111},
    {kKeyF9, kScanF9, 92, 102, 112}, {kKeyF10, kScanF10, 93, 103, 113},
    {kKeyF11, 133, 135, 137, 139},   {kKeyF12, 134, 136, 138, 140},
    {kKeyHome, 71, 71, 119, 151},    {kKeyUp, 72, 72, 141, 152},
    {kKeyPageUp, 73, 73, 132, 153},  {kKeyLeft, 75, 75, 115, 155},
    {kKeyRight, 77, 77, 116, 157},   {kKeyEnd, 79, 79, 117, 159},
    {kKeyDown, 80, 80, 145, 160},    {kKeyPageDown, 81, 81, 118, 161},
    {kKeyInsert, 82, 82, 146, 162},  {kKeyDelete, 83, 83, 147, 163},
}};

// The keypad's keys with Num Lock off, from 0 to 9 and the period (5 gives nothing).
constexpr std::array<int, 11> kPadNavigation = {
    kKeyInsert, kKeyEnd,  kKeyDown, kKeyPageDown, kKeyLeft,   0,
    kKeyRight,  kKeyHome, kKeyUp,   kKeyPageUp,   kKeyDelete,
};

// A terminal's sequences by their final byte (ESC [ final, ESC O final) or by their number
// (ESC [ n ~).
struct SequenceKey {
    int code;
    int key;
};
// Used for both the ESC [ and the ESC O form, so a row added here takes effect in both.
constexpr std::array<SequenceKey, 10> kByFinal = {{
    {'A', kKeyUp},
    {'B', kKeyDown},
    {'C', kKeyRight},
    {'D', kKeyLeft},
    {'H', kKeyHome},
    {'F', kKeyEnd},
    {'P', kKeyF1},
    {'Q', kKeyF2},
    {'R', kKeyF3},
    {'S', kKeyF4},
}};
// The numbers have gaps (no 10, 16 or 22), so they cannot be computed from the key; Home and End
// each have two.
constexpr std::array<SequenceKey, 20> kByNumber = {{
    {1, kKeyHome},   {7, kKeyHome},   {4, kKeyEnd},      {8, kKeyEnd},  {2, kKeyInsert},
    {3, kKeyDelete}, {5, kKeyPageUp}, {6, kKeyPageDown}, {11, kKeyF1},  {12, kKeyF2},
    {13, kKeyF3},    {14, kKeyF4},    {15, kKeyF5},      {17, kKeyF6},  {18, kKeyF7},
    {19, kKeyF8},    {20, kKeyF9},    {21, kKeyF10},     {23, kKeyF11}, {24, kKeyF12},
}};

// 0 can stand for "not found" because the keys in both tables are PcKey values, which start at
// 0x100.
template <std::size_t N>
int sequencekey(const std::array<SequenceKey, N>& table, int code) {
    for (const SequenceKey& k : table) {
        if (k.code == code) return k.key;
    }
    return 0;
}

// A decimal parameter of a sequence; 0 when there is none.
int parameter(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        // Stops at the first non-digit, so "3;5" reads as 3. The limit is tested before
        // multiplying, which keeps the value at 99999 or below and an endless run of digits from
        // overflowing.
        if (c < '0' || c > '9' || value > 9999) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

KeyStroke stroke(int ascii, int scan) {
    return {static_cast<std::uint8_t>(ascii), static_cast<std::uint8_t>(scan)};
}

// Handles the printable keys, ' ' to '~', that pckeypress did not find in its own tables. Alt is
// tested before Ctrl, so it wins when both are held; with neither, the result is empty, since
// pctextchar supplies the character.
std::optional<KeyStroke> characterkey(int key, KeyMods mods) {
    const std::uint8_t scan = charscan(static_cast<char32_t>(key));
    if (key >= 'a' && key <= 'z') {
        if (mods.alt) return stroke(0, scan);
        // Ctrl with a letter gives its place in the alphabet: Ctrl+C is 'c' - 'a' + 1 = 3.
        if (mods.ctrl) return stroke(key - 'a' + 1, scan);
        return std::nullopt;
    }
    if (mods.alt) {
        // Alt+1 to Alt+9 run from 120 to 128, so Alt+3 gives 122; the three cases below continue
        // the run with 129 to 131.
        if (key >= '1' && key <= '9') return stroke(0, 120 + (key - '1'));
        switch (key) {
            case '0':
                return stroke(0, 129);
            case '-':
                return stroke(0, 130);
            case '=':
                return stroke(0, 131);
            case ' ':
                return stroke(' ', scan);
        }
        return std::nullopt;
    }
    if (mods.ctrl) {
        switch (key) {
            case '2':
                return stroke(0, 3);
            case '6':
                return stroke(30, scan);
            case '-':
                return stroke(31, scan);
            case '[':
                return stroke(27, scan);
            case ']':
                return stroke(29, scan);
            case '\\':
                return stroke(28, scan);
            case ' ':
                return stroke(' ', scan);
        }
    }
    return std::nullopt;
}

}  // namespace

// Keypad keys are first rewritten as the keys they stand for, then looked up among the extended
// keys, then among the control keys, and what is left goes to characterkey if it is printable. The
// rewriting has to come first, because the later steps know nothing of the keypad.
std::optional<KeyStroke> pckeypress(int key, KeyMods mods) {
    if (key >= kKeyPad0 && key <= kKeyPadPeriod) {
        if (mods.numlock || mods.ctrl || mods.alt) return std::nullopt;  // digits come as text
        // Pad 7 becomes Home and then gives scan code 71. Pad 5 becomes 0, which matches no row or
        // case below and ends as no key.
        key = kPadNavigation[key - kKeyPad0];
    }
    if (key == kKeyPadEnter) key = '\r';
    for (const ExtendedRow& row : kExtended) {
        if (row.key == key) {
            // Alt outranks Ctrl and Ctrl outranks Shift: Ctrl+Shift+F1 gives 94, the Ctrl code.
            return stroke(0, mods.alt     ? row.alt
                             : mods.ctrl  ? row.ctrl
                             : mods.shift ? row.shift
                                          : row.plain);
        }
    }
    switch (key) {
        case '\r':
            return mods.alt ? stroke(0, 28) : mods.ctrl ? stroke('\n', 28) : stroke('\r', 28);
        case '\t':
            return mods.alt     ? stroke(0, 165)
                   : mods.ctrl  ? stroke(0, 148)
                   : mods.shift ? stroke(0, 15)
                                : stroke('\t', 15);
        case '\b':
            return mods.alt ? stroke(0, 14) : mods.ctrl ? stroke(127, 14) : stroke('\b', 14);
        case 27:
            return mods.alt ? stroke(0, 1) : stroke(27, 1);
    }
    if (key >= ' ' && key < 127) return characterkey(key, mods);
    return std::nullopt;
}

// Tells the forms apart by length and opening bytes, turns each into a key and modifiers, and
// leaves the choice of codes to pckeypress, so a terminal key and a window key give the same
// entry.
std::optional<KeyStroke> pcterminalkey(std::string_view sequence) {
    if (sequence.size() == 1) {
        char c = sequence[0];
        // pckeypress names letters by their lower-case form, so capitals are folded first.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c < 'a' || c > 'z') return std::nullopt;
        return pckeypress(c, KeyMods{.alt = true});
    }
    if (sequence.size() == 2 && sequence[0] == 'O') {
        const int key = sequencekey(kByFinal, sequence[1]);
        return key != 0 ? pckeypress(key, KeyMods{}) : std::nullopt;
    }
    // Needs its own branch: the general form below would refuse the second '[', which lies outside
    // the parameter range 0x20 to 0x3F.
    if (sequence.size() == 3 && sequence.substr(0, 2) == "[[") {
        const char c = sequence[2];
        if (c < 'A' || c > 'E') return std::nullopt;
        // Relies on F1 to F5 being consecutive in PcKey: 'C' gives kKeyF1 + 2, which is F3.
        return pckeypress(kKeyF1 + (c - 'A'), KeyMods{});
    }
    if (sequence.size() < 2 || sequence[0] != '[') return std::nullopt;
    const char final = sequence.back();
    // What lies between the '[' and the final byte; empty for a bare "[A". For "[1;5C" it is
    // "1;5", with final byte 'C'.
    const std::string_view parameters = sequence.substr(1, sequence.size() - 2);
    if (final < 0x40 || final > 0x7E) return std::nullopt;
    for (const char c : parameters) {
        if (c < 0x20 || c > 0x3F) return std::nullopt;
    }
    const std::size_t semicolon = parameters.find(';');
    const int modifier =
        semicolon == std::string_view::npos ? 1 : parameter(parameters.substr(semicolon + 1));
    // A missing, empty or zero modifier counts as none. In "[1;5C" the 5 leaves bits 4, so Ctrl
    // alone is set and the Right key gives 116.
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const KeyMods mods{.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0};
    // The final byte itself means Shift+Tab, so Shift is set here whatever the parameters say.
    if (final == 'Z') return pckeypress('\t', KeyMods{.shift = true});  // back-tab
    const int key =
        final == '~' ? sequencekey(kByNumber, parameter(parameters)) : sequencekey(kByFinal, final);
    return key != 0 ? pckeypress(key, mods) : std::nullopt;
}

std::optional<KeyStroke> pctextchar(char32_t c) {
    if (c < ' ' || c >= 127) return std::nullopt;
    // The rows of kCharRows cover each character from ' ' to '~', so the scan code is not 0 here:
    // '!' gives 2, the code of the '1' key.
    return stroke(static_cast<int>(c), charscan(c));
}

// Left Shift comes first in the arguments but has the higher bit: left Shift with Ctrl gives 2 + 4
// = 6.
std::uint8_t pcshiftbyte(bool leftshift, bool rightshift, bool ctrl, bool alt) {
    return static_cast<std::uint8_t>((rightshift ? kShiftRight : 0) | (leftshift ? kShiftLeft : 0) |
                                     (ctrl ? kShiftCtrl : 0) | (alt ? kShiftAlt : 0));
}

}  // namespace platform
