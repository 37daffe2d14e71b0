// The escape-time arithmetic of a picture, free of any platform call so that the viewer,
// the batch renderer and the benchmarks share it: the iteration limit, the colour bands and
// the escape counts of a row sampled by running sums.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// 10^1000 as the renderer compares against it (one unit in the last place above nearest).
long double bailout();

// The deepest iteration limit: maxiter + 2 colour entries and every count stay 16-bit.
constexpr std::int32_t kMaxIterLimit = 32765;

// The iteration limit for a zoom level; see the README for levels beyond 16 bits.
std::int32_t maxiterfor(float zoom);

// percentile[q] = floor(maxiter * q / 100), q = 0..100.
std::vector<std::int32_t> percentiles(std::int32_t maxiter);

// Colour values passed to putpixel, indexed by escape count 0 .. maxiter + 1.
std::vector<std::int16_t> bandcolours(std::int32_t maxiter);
void fillbandcolours(std::int32_t maxiter, std::int16_t* out);  // maxiter + 2 entries

// Escape count of c = cr + i ci: k for an escape in iteration k, maxiter + 1 for none.
std::int32_t escapecount(long double cr, long double ci, std::int32_t maxiter);

// The sampled points, accumulated one step at a time as the picture is scanned: column x
// at xmin plus x additions of xstep, row y at ymax minus y subtractions of ystep (never a
// product, whose rounding differs).
void columnreals(long double xmin, long double xstep, int width, long double* cr);
void rowimaginaries(long double ymax, long double ystep, int height, long double* ci);

// A row of counts: cr starts at xmin and grows by one addition of xstep per pixel.
void escaperow(long double xmin, long double xstep, long double ci, int width, std::int32_t maxiter,
               std::int32_t* counts);

// A row of counts at the column reals of columnreals, giving up between two pixels once
// stop is set; false when it gave up.
bool escaperow(const long double* cr, long double ci, int width, std::int32_t maxiter,
               std::int32_t* counts, const std::atomic<bool>& stop);
