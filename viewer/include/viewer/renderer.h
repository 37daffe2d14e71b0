// Draws the current view on the graphics screen, row by row, polling for commands at the
// start of every row; rows are computed ahead on every core.
#pragma once

#include <cstdint>

#include "viewer/outcome.h"

/// Draws the view anew, polling for commands at every row, then sounds the bell and hands
/// over to the commands until one asks for a new picture. Always kRedraw: the caller draws again.
std::int16_t drawfractal();

/// Worker threads used to compute rows ahead (0 = one per core). For tests and benchmarks.
void setrenderthreads(int threads);
