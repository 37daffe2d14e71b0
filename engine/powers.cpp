// 4^x = 2^n * 2^f, n whole and 0 <= f < 1: 2^f = exp(f ln 2) summed as a series in 128-bit
// fixed point, about 120 bits good, then rounded once to the bits the double has there.
#include "engine/powers.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using u128 = unsigned __int128;

// Fixed point with 126 fraction bits: room for values below 4.
constexpr int kFraction = 126;
constexpr u128 kOne = static_cast<u128>(1) << kFraction;

// ln 2 with 128 fraction bits, truncated (0.B17217F7D1CF79AB C9E3B39803F2F6AF...).
constexpr u128 kLn2 = (static_cast<u128>(0xB17217F7D1CF79ABu) << 64) | 0xC9E3B39803F2F6AFu;

// (a * b) >> shift from the full 256-bit product, for products below 2^(128 + shift) and a
// shift of 1 to 128.
u128 mulshift(u128 a, u128 b, int shift) {
    const std::uint64_t a1 = static_cast<std::uint64_t>(a >> 64),
                        a0 = static_cast<std::uint64_t>(a);
    const std::uint64_t b1 = static_cast<std::uint64_t>(b >> 64),
                        b0 = static_cast<std::uint64_t>(b);
    const u128 p00 = static_cast<u128>(a0) * b0;
    const u128 p01 = static_cast<u128>(a0) * b1;
    const u128 p10 = static_cast<u128>(a1) * b0;
    const u128 p11 = static_cast<u128>(a1) * b1;
    const u128 middle =
        (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
    const u128 high = p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
    const u128 low = (middle << 64) | static_cast<std::uint64_t>(p00);
    if (shift == 128) return high;
    return (high << (128 - shift)) | (low >> shift);
}

// 2^f for 0 < f < 1, in fixed point: the series of exp(f ln 2), each term about 1 unit off.
u128 twotothe(double f) {
    // f = m * 2^-k exactly; what lies below the fixed point's last bit is too small to matter
    // beside the series' own error.
    int k = 0;
    const double m = std::frexp(f, &k);  // f = m * 2^k, 0.5 <= m < 1
    const u128 significand = static_cast<std::uint64_t>(std::ldexp(m, 53));
    const int shift = kFraction - 53 + k;  // f in fixed point is significand << shift
    const u128 fixed =
        shift >= 0 ? significand << shift : (shift > -128 ? significand >> -shift : 0);
    const u128 t = mulshift(fixed, kLn2, 128);
    u128 sum = kOne;
    u128 term = kOne;
    for (unsigned n = 1; term != 0; ++n) {
        term = mulshift(term, t, kFraction) / n;
        sum += term;
    }
    return sum;
}

}  // namespace

double powerof4(double x) {
    if (std::isnan(x)) return x;
    if (x >= 512.0) return std::numeric_limits<double>::infinity();
    // 4^x = 2^(2x); 2x is exact, and below -1076 the power rounds to 0.
    const double y = 2.0 * x;
    if (y < -1076.0) return 0.0;
    const double n = std::floor(y);
    const double f = y - n;  // exact
    const int whole = static_cast<int>(n);
    if (f == 0.0) return std::ldexp(1.0, whole);

    // The bits the result has: 53 from the normal range on, fewer among the subnormals.
    const int bits = whole >= -1022 ? 53 : whole + 1075;
    if (bits <= 0) return whole == -1075 ? std::ldexp(1.0, -1074) : 0.0;  // 2^f > 1
    const u128 power = twotothe(f);                                       // 1 < power < 2
    const int drop = kFraction + 1 - bits;
    u128 kept = power >> drop;
    const u128 rest = power & ((static_cast<u128>(1) << drop) - 1);
    const u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    return std::ldexp(static_cast<double>(static_cast<std::uint64_t>(kept)), whole - bits + 1);
}
