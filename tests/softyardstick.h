// The escape loop of yardstick.h computed with the software extended real: what the tests
// pin against the picture's known counts and the benchmarks time beside the x87's loop.
#pragma once

#include <cstdint>

#include "engine/softextended.h"

// 10^1000 as the renderer compares against it: 4C F8 F3 8D B1 F9 DD 3D AC 06, most
// significant byte first.
inline constexpr SoftExtended kSoftBailout = SoftExtended::frombits(0x4CF8, 0xF38DB1F9DD3DAC06);

__attribute__((noinline)) inline std::int32_t softyardstickcount(SoftExtended cr, SoftExtended ci,
                                                                 std::int32_t maxiter) {
    constexpr SoftExtended two = 2;
    SoftExtended zr, zi, zrprev;
    std::int32_t n = 0;
    while (n++ < maxiter) {
        zr = (zr + zi) * (zr - zi) - cr;
        if (!(zr < kSoftBailout)) break;
        zi = (two * zrprev) * zi - ci;
        if (!(zi < kSoftBailout)) break;
        zrprev = zr;
    }
    return n;
}
