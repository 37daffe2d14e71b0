// The PC keyboard's codes for the window's keys: what the BIOS put in the keyboard buffer for
// a key press, and its shift-state byte. Free of SDL, so the tables can be tested on their own;
// the window back end maps its key events onto these names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace platform {

/// A key press names its key: a key with a character on it by that character unshifted
/// ('a', '1', '[', ' '), Backspace 8, Tab 9, Enter 13, Esc 27, and the others by these names.
enum PcKey : int {
    kKeyF1 = 0x100,
    kKeyF2,
    kKeyF3,
    kKeyF4,
    kKeyF5,
    kKeyF6,
    kKeyF7,
    kKeyF8,
    kKeyF9,
    kKeyF10,
    kKeyF11,
    kKeyF12,
    kKeyUp,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyInsert,
    kKeyDelete,
    kKeyPad0,  // the keypad's digits, in order; they give text while Num Lock is on
    kKeyPad1,
    kKeyPad2,
    kKeyPad3,
    kKeyPad4,
    kKeyPad5,
    kKeyPad6,
    kKeyPad7,
    kKeyPad8,
    kKeyPad9,
    kKeyPadPeriod,
    kKeyPadEnter,
};

/// The scan codes of the plain function keys F1 to F10, which the buffer holds after a 0.
enum PcScan : std::uint8_t {
    kScanF1 = 59,
    kScanF2,
    kScanF3,
    kScanF4,
    kScanF5,
    kScanF6,
    kScanF7,
    kScanF8,
    kScanF9,
    kScanF10,
    kScanShiftF2 = 85,  // Shift+F1 to Shift+F10 run from 84
};

/// The bits of the BIOS shift-state byte.
enum PcShift : std::uint8_t {
    kShiftRight = 0x01,
    kShiftLeft = 0x02,
    kShiftCtrl = 0x04,
    kShiftAlt = 0x08,
};

struct KeyMods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool numlock = false;
};

/// The buffer entry for a key press, or nothing when the key gives none. A key that types a
/// character gives nothing here unless Ctrl or Alt is held: its character arrives as text.
std::optional<KeyStroke> pckeypress(int key, KeyMods mods);

/// The buffer entry for a key as a terminal sends it, the bytes after its ESC: "[", parameters
/// and a final byte (xterm's cursor and function keys, with its modifier parameter 1 + Shift 1
/// + Alt 2 + Ctrl 4), "O" and a final byte, "[[" and A to E (the Linux console's F1 to F5), or
/// a letter alone (Alt and that letter). Nothing for a sequence it does not know.
std::optional<KeyStroke> pcterminalkey(std::string_view sequence);

/// The buffer entry for a typed character (printable ASCII only), with its key's scan code.
std::optional<KeyStroke> pctextchar(char32_t c);

/// The BIOS shift-state byte of the keys held (see PcShift).
std::uint8_t pcshiftbyte(bool leftshift, bool rightshift, bool ctrl, bool alt);

}  // namespace platform
