// The window's keyboard buffer: 15 keystrokes, as the PC's was; further keys are dropped.
// Filled by the back end's event handling, read by kbhit and getch; safe across threads.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/backend.h"

namespace platform {

constexpr int kKeyBufferSize = 15;

bool keybufferpush(KeyStroke key);  // false when full
bool keybufferempty();
KeyStroke keybufferpop();  // {0, 0} when empty
void keybufferclear();
/// Waits up to timeoutms for a key to be in the buffer; true when one is (not consumed).
bool keybufferwait(unsigned timeoutms);

/// The keys held at this moment, kept current by the back end:
/// bit 0 right Shift, bit 1 left Shift, bit 2 Ctrl, bit 3 Alt.
std::atomic<std::uint8_t>& shiftbyte();

}  // namespace platform
