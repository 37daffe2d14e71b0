// The software real's fast operations against its general ones, bit for bit: single sums and
// products on operands chosen for ties, cancellation and long shifts, and whole orbits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/escape_soft.h"
#include "platform/system.h"
#include "tests/support/softextended_differential.h"

namespace {

using differential::hex;
using softescape::Part;

// A normal operand the fast operations take, with a significand that makes rounding hard:
// anywhere in their range, or near 1.
SoftExtended fastoperand(differential::Random& r) {
    const std::int32_t reach = r.coin() ? softescape::kReach : 70;
    const std::int32_t e =
        extendedformat::kBias - reach + static_cast<std::int32_t>(r.below(2 * reach + 1));
    return differential::make(r.coin() ? 0x8000 : 0, e, differential::significand(r));
}

// A second operand near the first: its neighbour, its negation, or 0 to 130 places below.
SoftExtended near(differential::Random& r, SoftExtended a) {
    const std::uint16_t sign = r.coin() ? 0x8000 : 0;
    const std::int32_t e = a.signexponent() & 0x7FFF;
    SoftExtended b;
    switch (r.below(3)) {
        case 0:
            b = differential::make(
                sign, e, (a.significand() + r.below(3) - 1) | extendedformat::kIntegerBit);
            break;
        case 1:
            b = -a;
            break;
        default:
            b = differential::make(
                sign, e - static_cast<std::int32_t>(r.below(131)),
                r.coin() ? extendedformat::kIntegerBit : differential::significand(r));
    }
    return softescape::fast(softescape::unpack(b)) ? b : fastoperand(r);
}

bool samebits(SoftExtended a, SoftExtended b) {
    return a.signexponent() == b.signexponent() && a.significand() == b.significand();
}

TEST(SoftwareLoop, FastOperationsGiveTheGeneralBits) {
    differential::Random r(2026);
    int wrong = 0;
    for (int i = 0; i < 2000000 && wrong < 10; ++i) {
        const SoftExtended a = fastoperand(r);
        const SoftExtended b = r.coin() ? fastoperand(r) : near(r, a);
        const Part pa = softescape::unpack(a), pb = softescape::unpack(b);
        ASSERT_TRUE(softescape::fast(pa) && softescape::fast(pb)) << hex(a) << " " << hex(b);
        const struct {
            char op;
            SoftExtended general;
            Part fast;
        } results[] = {{'+', a + b, softescape::add(pa, pb)},
                       {'-', a - b, softescape::sub(pa, pb)},
                       {'*', a * b, softescape::mul(pa, pb)}};
        for (const auto& result : results) {
            const SoftExtended fast = softescape::pack(result.fast);
            if (!samebits(fast, result.general)) {
                ADD_FAILURE() << hex(a) << " " << result.op << " " << hex(b) << ": fast "
                              << hex(fast) << ", general " << hex(result.general);
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Orbits of points near the boundary, step by step: the fast step wherever it applies, the
// general one always, and the two states compared after each.
TEST(SoftwareLoop, FastOrbitsFollowTheGeneralOnes) {
    const platform::FpuTrapsOff masked;
    differential::Random r(7);
    int wrong = 0;
    for (int i = 0; i < 3000 && wrong < 10; ++i) {
        const double x = -0.75 + static_cast<double>(r() >> 11) * 0x1p-53 * 2.0;
        const double y = static_cast<double>(r() >> 11) * 0x1p-53;
        const SoftExtended cr =
            SoftExtended(x) + SoftExtended(static_cast<double>(r() >> 11) * 0x1p-110);
        const SoftExtended ci(y);
        SoftExtended zr, zi;
        for (int k = 0; k < 500; ++k) {
            const SoftExtended two = 2;
            const SoftExtended nr = (zr + zi) * (zr - zi) - cr;
            const SoftExtended ni = (two * zr) * zi - ci;
            const Part pr = softescape::unpack(zr), pi = softescape::unpack(zi);
            if (softescape::fast(pr) && softescape::fast(pi)) {
                const Part t = softescape::add(pr, pi), u = softescape::sub(pr, pi);
                if (t.m != 0 && u.m != 0) {
                    const Part fr = softescape::sub(softescape::mul(t, u), softescape::unpack(cr));
                    const Part fi = softescape::sub(
                        softescape::mul({pr.m, pr.e + 1, pr.negative}, pi), softescape::unpack(ci));
                    if (!samebits(softescape::pack(fr), nr) ||
                        !samebits(softescape::pack(fi), ni)) {
                        ADD_FAILURE() << "c " << hex(cr) << " " << hex(ci) << " step " << k;
                        ++wrong;
                        break;
                    }
                }
            }
            zr = nr;
            zi = ni;
            if (!(zr < SoftExtended(1e300)) || !(zi < SoftExtended(1e300))) break;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
