// The viewer's input: waits for a key or a click and carries out the command.
// Returns kCarryOn or kRedraw (viewer/outcome.h).
#pragma once

#include <cstdint>

#include "viewer/outcome.h"

/// Waits for a key or a click that is a command and carries it out: kCarryOn when nothing
/// the picture depends on changed, kRedraw when it must be drawn anew. Esc ends the program here.
std::int16_t handleinput();
