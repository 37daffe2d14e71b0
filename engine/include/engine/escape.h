// The escape-time arithmetic of a picture, free of any user interface so that the viewer,
// the batch renderer and the benchmarks share it: the iteration limit, the colour bands, and
// the escape counts of a row sampled by running sums.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/orbit.h"
#include "engine/real.h"

/// The deepest iteration limit: maxiter + 2 colour entries and every count stay 16-bit.
constexpr std::int32_t kMaxIterLimit = 32765;

/// The iteration limit for a zoom level: 75 up to 2.0 (and for a NaN), then
/// trunc(exp(level * 0.1412916001) * 100.7384293), clamped to kMaxIterLimit.
std::int32_t maxiterfor(float level);

/// percentile[q] = floor(maxiter * q / 100), q = 0..100, in exact integer arithmetic.
std::vector<std::int32_t> percentiles(std::int32_t maxiter);

/// The colour value passed to putpixel for each escape count 0 .. maxiter + 1: a band of the
/// limit's percentiles, black for the points that never escaped.
std::vector<std::int16_t> bandcolours(std::int32_t maxiter);
void fillbandcolours(std::int32_t maxiter, std::int16_t* out);  // maxiter + 2 entries

/// Escape count of c = cr + i ci: k for an escape in iteration k, maxiter + 1 for none.
std::int32_t escapecount(Real cr, Real ci, std::int32_t maxiter);

/// escapecount's count, the same for every c, found sooner for an orbit that comes back to a
/// state it had before (no escape can follow then): what the rows use.
std::int32_t cyclecount(Real cr, Real ci, std::int32_t maxiter);

/// Whether escaperow stops at a repeated state (see cyclecount); on unless a benchmark turns it
/// off to time the loop without it. The counts are the same either way.
void setcycledetection(bool on);
bool cycledetection();

/// The sampled points, accumulated one step at a time as the picture is scanned: column x
/// at xmin plus x additions of xstep, row y at ymax minus y subtractions of ystep (never a
/// product, whose rounding differs).
void columnreals(Real xmin, Real xstep, int width, Real* cr);
void rowimaginaries(Real ymax, Real ystep, int height, Real* ci);

/// The escape counts of a row at the column reals cr (see columnreals), with the unit's traps
/// masked, so that an orbit leaving the extended range escapes through an infinity or a NaN
/// instead of stopping the program. Gives up between two pixels once *stop is set (stop may
/// be null); false when it gave up.
bool escaperow(const Real* cr, Real ci, int width, std::int32_t maxiter, std::int32_t* counts,
               const std::atomic<bool>* stop = nullptr);
