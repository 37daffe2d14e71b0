// What every escape loop shares, the plain one, the software real's and the x87 lanes: the
// value an orbit escapes past, and the iterations whose state cycle detection keeps. Below
// the loops, so that escape.cpp can choose among them.
#pragma once

#include <cstdint>

#include "engine/real.h"

/// 10^1000 as the escape test compares against it: the 80-bit value nearest to it plus one unit
/// in the last place, 4C F8 F3 8D B1 F9 DD 3D AC 06 from the most significant byte.
constexpr std::uint16_t kBailoutSignExponent = 0x4CF8;
constexpr std::uint64_t kBailoutSignificand = 0xF38DB1F9DD3DAC06;
constexpr Real kBailout = realfrombits(kBailoutSignExponent, kBailoutSignificand);

/// The iteration whose state cycle detection keeps after that of iteration s (see cyclecount).
constexpr std::int64_t nextsave(std::int64_t s) {
    return s + s / 4 + 1;
}
