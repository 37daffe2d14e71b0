// The viewer's input: waits for a key or a click and carries out the command.
// Returns 1 to carry on, 2 when the picture must be drawn anew.
#pragma once

#include <cstdint>

std::int16_t handleinput();
