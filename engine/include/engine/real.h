// The real type of the plane, chosen here once for the whole build: the x87's own 80-bit long
// double on x86-64, and the software extended real (the same format, the same results bit for
// bit) on every other processor and in a portable build (QUOR_PORTABLE_ENGINE).
#pragma once

#include <bit>
#include <cstdint>

#if defined(__x86_64__) && __LDBL_MANT_DIG__ == 64 && !defined(QUOR_PORTABLE_ENGINE)
#define QUOR_X87_REALS 1
#endif

#ifdef QUOR_X87_REALS
using Real = long double;
#else
#include "engine/softextended.h"
using Real = SoftExtended;
#endif

/// The value with these fields of the 80-bit format: the sign (bit 15) and the biased exponent,
/// and the significand with its explicit integer bit 63. How constants that must be the same
/// bits on every processor are written.
constexpr Real realfrombits(std::uint16_t signexponent, std::uint64_t significand) {
#ifdef QUOR_X87_REALS
    struct Bits {
        std::uint64_t significand;
        std::uint16_t signexponent;
        std::uint16_t padding[3];
    };
    static_assert(sizeof(Bits) == sizeof(long double));
    return std::bit_cast<long double>(Bits{significand, signexponent, {0, 0, 0}});
#else
    return SoftExtended::frombits(signexponent, significand);
#endif
}

/// Whether a and b are the same 10 bytes of the format (two zeros of opposite signs are not,
/// nor two NaNs with different payloads; a NaN is the same as itself).
inline bool samereal(Real a, Real b) {
#ifdef QUOR_X87_REALS
    std::uint64_t ma, mb;
    std::uint16_t ea, eb;
    __builtin_memcpy(&ma, &a, 8);
    __builtin_memcpy(&mb, &b, 8);
    __builtin_memcpy(&ea, reinterpret_cast<const char*>(&a) + 8, 2);
    __builtin_memcpy(&eb, reinterpret_cast<const char*>(&b) + 8, 2);
    return ma == mb && ea == eb;
#else
    return a.significand() == b.significand() && a.signexponent() == b.signexponent();
#endif
}

/// The value as the host's long double, exactly, for printf's %Lg: the x87 format itself, or
/// on ARM64 binary128, which holds every value of it, so that glibc prints the same characters
/// for the same value on either processor.
inline long double printable(Real v) {
    static_assert(__LDBL_MANT_DIG__ == 64 || __LDBL_MANT_DIG__ == 113,
                  "printing the plane's values needs a long double that holds the 80-bit format");
    return static_cast<long double>(v);
}
