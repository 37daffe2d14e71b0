// The escape loop of the software extended real: the common case of its operations (zeros and
// normal operands well inside the exponent range) computed on unpacked values without the
// general code's tests, and the general operations for any other iteration, so the bits stay
// the x87's.
#pragma once

#include <cstdint>

#include "engine/softextended.h"

namespace softescape {

/// A value taken apart: significand (bit 63 set when normal), biased exponent, sign 0 or 1. A
/// zero has significand and exponent 0. Values of the fast operations, which need no packing
/// between two of them.
struct Part {
    std::uint64_t m;
    std::int32_t e;
    std::uint32_t negative;
};

/// How far from 1 an operand's binary exponent may be for the fast operations: then no sum,
/// difference or product of the loop, nor a step of them, comes near an overflow or the
/// denormals (exponents stay within 2 * kReach + 130 of 1, far inside 16383).
constexpr std::int32_t kReach = 8000;

inline Part unpack(SoftExtended x) {
    return {x.significand(), x.signexponent() & extendedformat::kExponentMask,
            static_cast<std::uint32_t>(x.signexponent() >> 15)};
}

inline SoftExtended pack(Part p) {
    return SoftExtended::frombits(static_cast<std::uint16_t>((p.negative << 15) | p.e), p.m);
}

/// A zero, or a normal value with its exponent within kReach of 1: an operand the fast
/// operations take.
inline bool fast(Part p) {
    const bool inreach = static_cast<std::uint32_t>(p.e - (extendedformat::kBias - kReach)) <=
                         static_cast<std::uint32_t>(2 * kReach);
    if (inreach) [[likely]]
        return p.m >> 63 != 0;
    return p.m == 0 && p.e == 0;
}

/// a + b rounded to nearest even, for operands that pass fast(): SoftExtended's own sum.
Part add(Part a, Part b);
/// a - b.
inline Part sub(Part a, Part b) {
    return add(a, {b.m, b.e, b.negative ^ 1u});
}
/// a * b.
Part mul(Part a, Part b);
/// One iteration of the escape loop, for zr, zi and -cr, -ci that pass fast(): zr becomes
/// (zr + zi) * (zr - zi) - cr and zi becomes (2 zr) * zi - ci, of the zr before.
void iterate(Part& zr, Part& zi, Part ncr, Part nci);

/// An orbit part way: its state after iteration n (z = 0 before the first), and cycle
/// detection's saved state and the iteration that saves next (see cyclecount).
struct Orbit {
    Part zr, zi;
    Part savedzr, savedzi;
    std::int64_t saveat;
    std::int32_t n;
};

/// The count of c = cr + i ci from the orbit's state on, as softescapecount gives it (or
/// softcyclecount when detect): what finishes an orbit that the lanes hand back.
std::int32_t carryon(Part cr, Part ci, std::int32_t maxiter, bool detect, const Orbit& orbit);

/// The count of c = cr + i ci from the start, by softescapecount or (when detect) softcyclecount.
std::int32_t count(Part cr, Part ci, std::int32_t maxiter, bool detect);

}  // namespace softescape

/// escapecount for the software real, with the fast operations wherever they apply.
std::int32_t softescapecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter);
/// cyclecount for the software real: the same, and stops at a repeated state.
std::int32_t softcyclecount(SoftExtended cr, SoftExtended ci, std::int32_t maxiter);
