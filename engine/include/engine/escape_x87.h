// The escape loop at the speed of the x87 unit: three pixels of a row in flight at once, all
// orbit values on the register stack, giving the same counts as escapecount bit for bit.
// escaperow uses it for every row it can take unless the build asks for the portable loop.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/real.h"

/// True when the assembly loop is built in, false in a portable build.
bool fastengine();

/// Whether the assembly loop takes a row whose cr and ci values include v. It takes every
/// value a double and a second double can add up to exactly (infinities and the usual NaN
/// included); rows with others (beyond 1e308, below about 1e-290) take the plain loop.
bool fasttakes(Real v);

/// What became of a row given to the lanes: all its counts written, given up on request, or
/// not taken (no x87 unit, a limit below 1, values fasttakes refuses) and nothing written.
enum class LaneRow { finished, stopped, declined };

/// The counts of one row at the column reals cr, as escaperow gives them, computed by the
/// lanes, with cycle detection when detect (see cyclecount). The caller masks the traps. Gives
/// up once *stop is set (looked at every iteration; stop may be null).
LaneRow lanerow(const Real* cr, Real ci, int width, std::int32_t maxiter, std::int32_t* counts,
                const std::atomic<bool>* stop, bool detect);
