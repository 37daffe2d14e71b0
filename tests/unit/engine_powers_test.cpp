// 4^x for the magnification: exact powers of two, the edges of the double's range, and
// cases near a halfway point where the C library's pow rounds the other way.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/powers.h"

TEST(PowerOf4, ExactPowersAndTheEdgesOfTheRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double x, power;
    } cases[] = {
        {0.0, 1.0},
        {0.5, 2.0},
        {-0.5, 0.5},
        {10.0, 1048576.0},
        {511.5, std::ldexp(1.0, 1023)},
        {512.0, inf},
        {-511.0, std::ldexp(1.0, -1022)},
        {-537.0, std::ldexp(1.0, -1074)},  // the smallest subnormal
        {-537.5, 0.0},                     // half of it: to even
        {-600.0, 0.0},
        {-inf, 0.0},
        {inf, inf},
        // Correctly rounded where the result lies within 0.05 units of a halfway point
        // (checked with 80-digit decimals); glibc's pow gives the neighbour.
        {0x1.0ddaccp+7, 0x1.cef0232475cbfp+269},
        {-0x1.14343cp+8, 0x1.81db2699d647fp-553},
        {0x1.9d52fp+5, 0x1.42046305a515cp+103},
        // Between the powers of two.
        {0.25, 0x1.6a09e667f3bcdp+0},  // sqrt 2
        {-1.75, 0x1.6a09e667f3bcdp-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(powerof4(c.x), c.power);
    }
    EXPECT_TRUE(std::isnan(powerof4(std::numeric_limits<double>::quiet_NaN())));
}
