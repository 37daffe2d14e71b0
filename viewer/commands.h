// The viewer's input: waits for a key or a click and carries out the command.
// Returns 1 to carry on, 2 when the picture must be drawn anew.
#pragma once

#include <cstdint>

/// Waits for a key or a click that is a command and carries it out: 1 when nothing the
/// picture depends on changed, 2 when it must be drawn anew. Esc ends the program here.
std::int16_t handleinput();
