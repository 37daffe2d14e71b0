// Lets a test take the free store away from the renderer's colour array, to reach the
// out-of-memory stop without exhausting the real heap, and stand in for the command handler
// to script its results. Not for use by the program.
#pragma once

#include <cstdint>

extern bool drawfractalnomemory;            // when set, the colour array cannot be allocated
extern std::int16_t (*drawfractalinput)();  // called instead of handleinput when set
