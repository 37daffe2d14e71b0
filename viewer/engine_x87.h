// The escape loop at the speed of the x87 unit: three pixels of a row in flight at once, all
// orbit values on the register stack, giving the same counts as escapecount bit for bit.
// Used by escaperow unless the build asks for the portable loop.
#pragma once

#include <atomic>
#include <cstdint>

// True when escaperowfast runs the assembly loop, false when it falls back to escapecount.
bool fastengine();

// Whether the assembly loop takes a row whose cr and ci values include v. It takes every
// value a double and a second double can add up to exactly (infinities and the usual NaN
// included); rows with others (beyond 1e308, below about 1e-290) take the plain loop.
bool fasttakes(long double v);

// The counts of one row at the column reals cr (see columnreals), as escaperow gives them.
// Runs with the x87 traps masked, so an orbit leaving the format's range escapes through an
// infinity or a NaN. Gives up once *stop is set (looked at every iteration); false when it
// gave up. stop may be null.
bool escaperowfast(const long double* cr, long double ci, int width, std::int32_t maxiter,
                   std::int32_t* counts, const std::atomic<bool>* stop);
