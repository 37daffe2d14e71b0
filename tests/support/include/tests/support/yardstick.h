// The escape-time picture written as plainly as it can be, with no engine code in it: the
// yardstick that tests and benchmarks hold the engine and the renderer against. Running sums
// for the coordinates, the grouping of the escape loop, the one-sided tests. The loop takes
// any type of the 80-bit format: the plane's Real, the software one, the x87's long double.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/escape.h"
#include "engine/rangerecord.h"
#include "tests/support/extended_bytes.h"

template <class R>
__attribute__((noinline)) std::int32_t yardstickcount(R cr, R ci, std::int32_t maxiter) {
    static const R limit = samebits<R>(kBailout);
    R zr = 0, zi = 0, zrprev = 0;
    std::int32_t n = 0;
    while (n++ < maxiter) {
        zr = (zr + zi) * (zr - zi) - cr;
        if (!(zr < limit)) break;
        zi = (R(2) * zrprev) * zi - ci;
        if (!(zi < limit)) break;
        zrprev = zr;
    }
    return n;
}

// The counts of a width x height screen showing r at zoom level z, row by row.
inline std::vector<std::int32_t> yardstickcounts(const Range& r, float z, int width, int height) {
    const std::int32_t maxiter = maxiterfor(z);
    const Real xstep = (r.xmax - r.xmin) / static_cast<float>(width);
    const Real ystep = (r.ymax - r.ymin) / static_cast<float>(height);
    std::vector<std::int32_t> counts;
    counts.reserve(static_cast<std::size_t>(width) * height);
    Real ci = r.ymax;
    for (int y = 0; y < height; ++y) {
        Real cr = r.xmin;
        for (int x = 0; x < width; ++x) {
            counts.push_back(yardstickcount(cr, ci, maxiter));
            cr = xstep + cr;
        }
        ci = ci - ystep;
    }
    return counts;
}
