// The software real's fast operations against its general ones, bit for bit: single sums and
// products on random operands and on a table of hard cases, and whole orbits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/escape_soft.h"
#include "platform/system.h"
#include "tests/support/softextended_differential.h"

namespace {

using differential::fastoperand;
using differential::hex;
using softescape::Part;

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

// a + b, a - b and a * b by the fast operations against the general ones; the number of
// results that differ, each one reported.
int comparefast(SoftExtended a, SoftExtended b) {
    const Part pa = softescape::unpack(a), pb = softescape::unpack(b);
    if (!softescape::fast(pa) || !softescape::fast(pb)) {
        ADD_FAILURE() << "not an operand of the fast operations: " << hex(a) << " " << hex(b);
        return 1;
    }
    const struct {
        char op;
        SoftExtended general;
        Part fast;
    } results[] = {{'+', a + b, softescape::add(pa, pb)},
                   {'-', a - b, softescape::sub(pa, pb)},
                   {'*', a * b, softescape::mul(pa, pb)}};
    int wrong = 0;
    for (const auto& result : results) {
        const SoftExtended fast = softescape::pack(result.fast);
        if (!samebits(fast, result.general)) {
            ADD_FAILURE() << hex(a) << " " << result.op << " " << hex(b) << ": fast " << hex(fast)
                          << ", general " << hex(result.general);
            ++wrong;
        }
    }
    return wrong;
}

TEST(SoftwareLoop, FastOperationsGiveTheGeneralBits) {
    differential::Random r(2026);
    int wrong = 0;
    for (int i = 0; i < 2000000 && wrong < 10; ++i) {
        const SoftExtended a = fastoperand(r);
        wrong += comparefast(a, r.coin() ? fastoperand(r) : near(r, a));
    }
    EXPECT_EQ(wrong, 0);
}

// The cases the fast operations decide apart (differential::edgepairs), each pair in both
// orders and with both signs of the second operand.
TEST(SoftwareLoop, FastOperationsAtTheirEdges) {
    int wrong = 0;
    for (const differential::Pair& p : differential::edgepairs()) {
        SCOPED_TRACE(p.what);
        for (const SoftExtended b : {p.b, -p.b}) {
            wrong += comparefast(p.a, b);
            wrong += comparefast(b, p.a);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Orbits step by step: the loop's own fast iteration wherever its operands allow it, the
// general one always, and the two states compared after each. Points near the boundary, and
// points on the axes, whose orbits hold zeros of either sign.
TEST(SoftwareLoop, FastOrbitsFollowTheGeneralOnes) {
    const platform::FpuTrapsOff masked;
    differential::Random r(7);
    std::vector<std::pair<SoftExtended, SoftExtended>> points;
    for (int i = 0; i < 3000; ++i) {
        const double x = -0.75 + static_cast<double>(r() >> 11) * 0x1p-53 * 2.0;
        const double y = static_cast<double>(r() >> 11) * 0x1p-53;
        points.emplace_back(
            SoftExtended(x) + SoftExtended(static_cast<double>(r() >> 11) * 0x1p-110),
            SoftExtended(y));
    }
    for (const double c : {0.0, -0.0, 0.1, 1.0, 1.5, -0.25, 2.0, 1.9999964703350087}) {
        points.emplace_back(SoftExtended(c), SoftExtended());
        points.emplace_back(SoftExtended(c), -SoftExtended());
        points.emplace_back(SoftExtended(), SoftExtended(c));
        points.emplace_back(-SoftExtended(), SoftExtended(c));
    }
    int wrong = 0;
    for (const auto& [cr, ci] : points) {
        if (wrong >= 10) break;
        const Part ncr = softescape::unpack(-cr), nci = softescape::unpack(-ci);
        SoftExtended zr, zi;
        for (int k = 0; k < 500; ++k) {
            const SoftExtended two = 2;
            const SoftExtended nr = (zr + zi) * (zr - zi) - cr;
            const SoftExtended ni = (two * zr) * zi - ci;
            Part fr = softescape::unpack(zr), fi = softescape::unpack(zi);
            if (softescape::fast(fr) && softescape::fast(fi)) {
                softescape::iterate(fr, fi, ncr, nci);
                if (!samebits(softescape::pack(fr), nr) || !samebits(softescape::pack(fi), ni)) {
                    ADD_FAILURE() << "c " << hex(cr) << " " << hex(ci) << " step " << k;
                    ++wrong;
                    break;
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
