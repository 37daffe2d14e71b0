/*
 * Pins down the software 80-bit floating-point type bit for bit: its byte form, arithmetic,
 * comparisons and conversions, and the way an enabled exception ends the program. Tables of
 * operands and expected patterns cover the edge cases, and on x86 processors the arithmetic and
 * narrowing cases also go through the processor's own x87 unit. Two pieces of state lie outside
 * the values: the exception flags, which the tests clear before an operation whose flags they
 * check, and the traps, which a FpuTrapsOff object holds off while it lives. Traps are enabled
 * only inside the child processes of the death tests, because one that fires ends the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/softextended.h"
#include "platform/system.h"
#include "tests/support/softextended_differential.h"
#include "tests/support/yardstick.h"

namespace {

using platform::kFpDivideByZero;
using platform::kFpInvalid;
using platform::kFpOverflow;

// The first word holds the sign in its top bit and the exponent, biased by 0x3FFF, in the other
// 15; the second is the significand with its explicit integer bit on top. The pair is taken as it
// stands, so encodings that no arithmetic produces can be written down too.
constexpr SoftExtended bits(std::uint16_t se, std::uint64_t m) {
    return SoftExtended::frombits(se, m);
}

const SoftExtended kZero = bits(0x0000, 0);
const SoftExtended kMinusZero = bits(0x8000, 0);
const SoftExtended kOne = bits(0x3FFF, 0x8000000000000000);
const SoftExtended kTwo = bits(0x4000, 0x8000000000000000);
// One exponent step below 1: 0x3FFE - 0x3FFF = -1, with only the integer bit set, gives 2^-1.
const SoftExtended kHalf = bits(0x3FFE, 0x8000000000000000);
const SoftExtended kLargest = bits(0x7FFE, 0xFFFFFFFFFFFFFFFF);
const SoftExtended kSmallestNormal = bits(0x0001, 0x8000000000000000);
// Exponent field 0 scales like field 1, so the lowest bit is worth 2^(-16382 - 63) = 2^-16445.
const SoftExtended kSmallestDenormal = bits(0x0000, 0x0000000000000001);
// Exponent field 0 although the integer bit is set. It equals the normal number with field 1 and
// the same significand, but its bits differ.
const SoftExtended kPseudoDenormal = bits(0x0000, 0x8000000000000001);
const SoftExtended kInfinity = bits(0x7FFF, 0x8000000000000000);
const SoftExtended kQuietNaN = bits(0x7FFF, 0xC000000000000001);
// Bit 62 tells the two kinds of NaN apart: clear here, set in the quiet one above. Quieting sets
// it, which turns 0xA0... into 0xE0...
const SoftExtended kSignallingNaN = bits(0xFFFF, 0xA000000000000000);
// The x87's default answer to an invalid operation, a negative quiet NaN with no further bits set.
const SoftExtended kIndefinite = bits(0xFFFF, 0xC000000000000000);
// A nonzero exponent with the integer bit clear. The x87 does not support such operands, and
// arithmetic on them is an invalid operation.
const SoftExtended kUnnormal = bits(0x3FFF, 0x4000000000000000);

using differential::hex;

::testing::AssertionResult same(SoftExtended expected, SoftExtended actual) {
    // Compares the patterns, not the values: == would accept -0 for 0 and a pseudo-denormal for
    // its normal twin, and would reject a NaN even against itself.
    if (expected.signexponent() == actual.signexponent() &&
        expected.significand() == actual.significand())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << hex(expected) << ", got " << hex(actual);
}

// The default view's edges: the doubles nearest -1.0, 1.2, 2.2 and -1.2, widened.
const SoftExtended xmin = -1.0, ymax = 1.2, xmax = 2.2, ymin = -1.2;

TEST(SoftExtendedTest, DefaultRangeAndBailoutBytes) {
    const struct {
        SoftExtended value;
        unsigned char bytes[10];
    } rows[] = {
        {xmin, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xBF}},
        {ymax, {0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0x3F}},
        {xmax, {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8C, 0x00, 0x40}},
        {ymin, {0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xBF}},
        // 10^1000, given most significant byte first as 4C F8 F3 8D B1 F9 DD 3D AC 06.
        {samebits<SoftExtended>(kBailout),
         {0x06, 0xAC, 0x3D, 0xDD, 0xF9, 0xB1, 0x8D, 0xF3, 0xF8, 0x4C}},
    };
    // Each row is checked in both directions, so a mistake in the byte order cannot cancel itself
    // out as it could in a mere round trip.
    for (const auto& row : rows) {
        unsigned char out[10];
        row.value.tobytes(out);
        EXPECT_EQ(0, std::memcmp(out, row.bytes, 10)) << hex(row.value);
        EXPECT_TRUE(same(row.value, SoftExtended::frombytes(row.bytes)));
    }
}

// Storing and loading must neither normalise an odd encoding nor quiet a signalling NaN, as a
// detour through arithmetic would.
TEST(SoftExtendedTest, BytesRoundTripBitForBitWhateverTheyHold) {
    for (const SoftExtended x :
         {kPseudoDenormal, kSignallingNaN, kUnnormal, kMinusZero, bits(0x7FFF, 0x0000000000000000),
          bits(0x1234, 0x0000000000000001)}) {
        unsigned char out[10];
        x.tobytes(out);
        EXPECT_TRUE(same(x, SoftExtended::frombytes(out)));
    }
}

// The renderer's running sums in the default view at 640 x 480: one addition per column,
// one subtraction per row, never a product.
TEST(SoftExtendedTest, RunningSumsGiveTheSampledPoints) {
    const SoftExtended xstep = (xmax - xmin) / SoftExtended(640.0f);
    const SoftExtended ystep = (ymax - ymin) / SoftExtended(480.0f);
    SoftExtended ci = ymax;
    for (int y = 0; y < 240; ++y) ci = ci - ystep;
    SoftExtended cr = xmin;
    for (int x = 0; x < 200; ++x) cr = xstep + cr;
    // Dividing by a power of two is exact here, so the expected values below bring in no rounding
    // of their own.
    const SoftExtended twoto70 = std::ldexp(1.0, 70), twoto62 = std::ldexp(1.0, 62);
    // Exact arithmetic would reach 0 at row 240, the middle of a range symmetric about 0. The
    // rounding of 240 subtractions leaves -39 * 2^-70 instead.
    EXPECT_TRUE(same(SoftExtended(-39) / twoto70, ci));
    EXPECT_TRUE(same(SoftExtended(249) / twoto62, cr));
    // What the products would give instead.
    EXPECT_TRUE(same(kZero, ymax - SoftExtended(240) * ystep));
    EXPECT_TRUE(same(SoftExtended(std::ldexp(1.0, -54)), xmin + SoftExtended(200) * xstep));
}

TEST(SoftExtendedTest, EscapeCountsOfTheDefaultView) {
    const SoftExtended xstep = (xmax - xmin) / SoftExtended(640.0f);
    const SoftExtended ystep = (ymax - ymin) / SoftExtended(480.0f);
    // Adds up from the left edge for each pixel, so that the coordinate carries the accumulated
    // rounding of the scan. A shortcut by multiplication gives other bits, as the test above
    // shows.
    auto column = [&](int x) {
        SoftExtended cr = xmin;
        for (int i = 0; i < x; ++i) cr = xstep + cr;
        return cr;
    };
    auto row = [&](int y) {
        SoftExtended ci = ymax;
        for (int i = 0; i < y; ++i) ci = ci - ystep;
        return ci;
    };
    // A count of 76 is one more than the limit of 75 and marks a point that did not escape, here
    // the one at (320, 240).
    const struct {
        int x, y;
        std::int32_t count;
    } pixels[] = {{0, 0, 13}, {0, 240, 14}, {100, 240, 16}, {320, 240, 76}, {48, 0, 15}};
    platform::FpuTrapsOff masked;  // as around the renderer's loop: (48, 0) overflows
    for (const auto& p : pixels) {
        EXPECT_EQ(p.count, yardstickcount(column(p.x), row(p.y), 75))
            << "pixel (" << p.x << ", " << p.y << ")";
    }
}

// The flags are the exact set expected, so 0 demands that none be raised. Underflow and inexact
// results do not show in them: 1 / 3 and the smallest denormal times a half both expect 0.
struct ArithmeticCase {
    SoftExtended a;
    char op;
    SoftExtended b;
    SoftExtended result;
    unsigned flags;
};

TEST(SoftExtendedTest, ArithmeticEdges) {
    // The last place of the largest value lies 63 exponent steps below its integer bit, and half
    // of it 64 below: 0x7FFE - 0x40 = 0x7FBE.
    const SoftExtended halfulpoflargest = bits(0x7FBE, 0x8000000000000000);
    // In the tie rows 0x3FBF is 64 below 0x3FFF, so the addend is 2^-64, half the last place of 1.
    // Added to 1, whose significand is even, it vanishes; added to the odd 0x8000000000000001 it
    // rounds up to ...02. Among denormals, 3 units / 2 = 1.5 units goes to 2, and half a unit goes
    // to 0.
    const ArithmeticCase cases[] = {
        {kOne, '/', kZero, kInfinity, kFpDivideByZero},
        {-kSmallestDenormal, '/', kZero, -kInfinity, kFpDivideByZero},
        {kZero, '/', kZero, kIndefinite, kFpInvalid},
        {kInfinity, '-', kInfinity, kIndefinite, kFpInvalid},
        {kMinusZero, '*', kInfinity, kIndefinite, kFpInvalid},
        {kInfinity, '/', -kInfinity, kIndefinite, kFpInvalid},
        {kInfinity, '/', kZero, kInfinity, 0},
        {kLargest, '*', kTwo, kInfinity, kFpOverflow},
        {-kLargest, '-', kLargest, -kInfinity, kFpOverflow},
        {kLargest, '/', kHalf, kInfinity, kFpOverflow},
        // Half a unit in the last place rounds the odd largest value up, out of range.
        {kLargest, '+', halfulpoflargest, kInfinity, kFpOverflow},
        {kLargest, '+', bits(0x7FBD, 0xFFFFFFFFFFFFFFFF), kLargest, 0},
        // Ties go to the even neighbour, also among denormals.
        {kOne, '+', bits(0x3FBF, 0x8000000000000000), kOne, 0},
        {bits(0x3FFF, 0x8000000000000001), '+', bits(0x3FBF, 0x8000000000000000),
         bits(0x3FFF, 0x8000000000000002), 0},
        {kSmallestDenormal, '*', kHalf, kZero, 0},
        {bits(0x0000, 3), '/', kTwo, bits(0x0000, 2), 0},
        {kOne, '/', SoftExtended(3), bits(0x3FFD, 0xAAAAAAAAAAAAAAAB), 0},
        // Gradual underflow.
        {kSmallestNormal, '-', kSmallestDenormal, bits(0x0000, 0x7FFFFFFFFFFFFFFF), 0},
        {kSmallestNormal, '*', kHalf, bits(0x0000, 0x4000000000000000), 0},
        {bits(0x0000, 0x7FFFFFFFFFFFFFFF), '+', kSmallestDenormal, kSmallestNormal, 0},
        // A pseudo-denormal is worth exponent 1 and comes out in the usual encoding.
        {kPseudoDenormal, '+', kZero, bits(0x0001, 0x8000000000000001), 0},
        // Signed zeros in rounding to nearest.
        {kOne, '-', kOne, kZero, 0},
        {kMinusZero, '+', kMinusZero, kMinusZero, 0},
        {kMinusZero, '-', kZero, kMinusZero, 0},
        {kZero, '+', kMinusZero, kZero, 0},
        {kMinusZero, '*', kOne, kMinusZero, 0},
        // NaNs: a signalling one is quieted, the quiet one of two wins, else the larger
        // significand; unsupported encodings are invalid.
        {kSignallingNaN, '+', kOne, bits(0xFFFF, 0xE000000000000000), kFpInvalid},
        {kSignallingNaN, '*', kQuietNaN, kQuietNaN, kFpInvalid},
        {bits(0x7FFF, 0xC000000000000005), '-', bits(0xFFFF, 0xD000000000000000),
         bits(0xFFFF, 0xD000000000000000), 0},
        {kQuietNaN, '/', kZero, kQuietNaN, 0},
        {kUnnormal, '*', kOne, kIndefinite, kFpInvalid},
        {kOne, '+', bits(0x7FFF, 0x4000000000000000), kIndefinite, kFpInvalid},
    };
    // Many rows raise invalid, overflow or division by zero on purpose; with traps enabled the
    // first of them would end the test program.
    platform::FpuTrapsOff masked;
    for (const auto& c : cases) {
        // Cleared for each row, or flags raised by an earlier row would be counted against this
        // one.
        clearsoftexceptions();
        // Division is the fallback of both chains, so an operator character other than the four
        // would silently be tested as a division.
        const SoftExtended r = c.op == '+'   ? c.a + c.b
                               : c.op == '-' ? c.a - c.b
                               : c.op == '*' ? c.a * c.b
                                             : c.a / c.b;
        EXPECT_TRUE(same(c.result, r)) << hex(c.a) << " " << c.op << " " << hex(c.b);
        EXPECT_EQ(c.flags, softexceptions()) << hex(c.a) << " " << c.op << " " << hex(c.b);
#if defined(__x86_64__) || defined(__i386__)
        std::string mismatch;  // and the unit agrees
        // The operator is a template argument of the comparison and must be a constant, which is
        // why the character is sorted out again here.
        const bool agrees = c.op == '+'   ? differential::samearithmetic<'+'>(c.a, c.b, mismatch)
                            : c.op == '-' ? differential::samearithmetic<'-'>(c.a, c.b, mismatch)
                            : c.op == '*' ? differential::samearithmetic<'*'>(c.a, c.b, mismatch)
                                          : differential::samearithmetic<'/'>(c.a, c.b, mismatch);
        EXPECT_TRUE(agrees) << mismatch;
#endif
    }
}

// Subtracting from zero would quiet the signalling NaN and raise invalid. Flipping the sign keeps
// the significand 0xA0... as it is and raises nothing, even for an unsupported encoding.
TEST(SoftExtendedTest, NegationAndAbsoluteValueTouchOnlyTheSign) {
    clearsoftexceptions();
    EXPECT_TRUE(same(bits(0x7FFF, 0xA000000000000000), -kSignallingNaN));
    EXPECT_TRUE(same(bits(0x3FFF, 0x4000000000000000), fabs(-kUnnormal)));
    EXPECT_TRUE(same(kZero, fabs(kMinusZero)));
    EXPECT_EQ(0u, softexceptions());
}

// Less, equal and greater are the ordered outcomes. When a pair is unordered, every predicate in
// the test below is false except != and isunordered.
enum Expected { kLess, kEqual, kGreater, kUnordered };

// Every comparison follows from the order; the signalling ones are invalid on any NaN, the
// quiet ones only on a signalling NaN or an unsupported encoding.
TEST(SoftExtendedTest, Comparisons) {
    // The pseudo-denormal rows check that exponent field 0 counts as 1: it equals the normal
    // number with field 1, and is greater than the largest denormal, 0x7FFFFFFFFFFFFFFF. The last
    // member tells whether a quiet comparison raises invalid too.
    const struct {
        SoftExtended a, b;
        Expected order;
        bool quietinvalid;
    } cases[] = {
        {kMinusZero, kZero, kEqual, false},
        {kPseudoDenormal, bits(0x0001, 0x8000000000000001), kEqual, false},
        {bits(0x0000, 0x7FFFFFFFFFFFFFFF), kPseudoDenormal, kLess, false},
        {kSmallestDenormal, kMinusZero, kGreater, false},
        {-kInfinity, -kLargest, kLess, false},
        {kOne, SoftExtended(1.0f), kEqual, false},
        {-kOne, kHalf, kLess, false},
        {kQuietNaN, kOne, kUnordered, false},
        {kInfinity, kIndefinite, kUnordered, false},
        {kOne, kSignallingNaN, kUnordered, true},
        {kUnnormal, kOne, kUnordered, true},
        {kOne, bits(0x7FFF, 0), kUnordered, true},
    };
    platform::FpuTrapsOff masked;
    for (const auto& c : cases) {
        const bool unordered = c.order == kUnordered;
        // All eleven predicates run while this array is built, so the flags are a mixture
        // afterwards and only the results can be checked from it.
        const struct {
            const char* name;
            bool result;
            bool expected;
        } checks[] = {
            {"<", c.a < c.b, c.order == kLess},
            {"<=", c.a <= c.b, c.order == kLess || c.order == kEqual},
            {">", c.a > c.b, c.order == kGreater},
            {">=", c.a >= c.b, c.order == kGreater || c.order == kEqual},
            {"==", c.a == c.b, c.order == kEqual},
            {"!=", c.a != c.b, c.order != kEqual},
            {"isless", isless(c.a, c.b), c.order == kLess},
            {"islessequal", islessequal(c.a, c.b), c.order == kLess || c.order == kEqual},
            {"isgreater", isgreater(c.a, c.b), c.order == kGreater},
            {"isgreaterequal", isgreaterequal(c.a, c.b), c.order == kGreater || c.order == kEqual},
            {"isunordered", isunordered(c.a, c.b), unordered},
        };
        for (const auto& check : checks) {
            EXPECT_EQ(check.expected, check.result)
                << hex(c.a) << " " << check.name << " " << hex(c.b);
        }
        // Each kind once more, for its flags alone.
        for (bool signalling : {true, false}) {
            // Drops what the predicates above, or the other kind, have raised. The >= below stands
            // for the signalling comparisons and != for the quiet ones.
            clearsoftexceptions();
            (void)(signalling ? c.a >= c.b : c.a != c.b);
            // A quiet NaN against 1 shows the difference: >= must raise invalid, != must raise
            // nothing. Against a signalling NaN both must raise it.
            const bool invalid = signalling ? unordered : c.quietinvalid;
            EXPECT_EQ(invalid ? kFpInvalid : 0u, softexceptions())
                << hex(c.a) << (signalling ? " >= " : " != ") << hex(c.b);
        }
    }
}

TEST(SoftExtendedTest, ConversionsIn) {
    // The integer rows take the most negative values, which have no positive counterpart of their
    // type: -32768 is -2^15, and 0x3FFF + 15 = 0x400E, or 0xC00E with the sign. The smallest float
    // and double denormals become normal numbers, 2^-149 (0x3FFF - 149 = 0x3F6A) and 2^-1074
    // (0x3BCD).
    const struct {
        SoftExtended converted;
        SoftExtended expected;
    } cases[] = {
        {SoftExtended(std::int16_t{-32768}), bits(0xC00E, 0x8000000000000000)},
        {SoftExtended(std::int32_t{INT32_MIN}), bits(0xC01E, 0x8000000000000000)},
        {SoftExtended(std::int32_t{0}), kZero},
        {SoftExtended(1.2f), bits(0x3FFF, 0x99999A0000000000)},
        {SoftExtended(-0.0f), kMinusZero},
        {SoftExtended(std::bit_cast<float>(0x00000001u)), bits(0x3F6A, 0x8000000000000000)},
        {SoftExtended(std::bit_cast<double>(std::uint64_t{1})), bits(0x3BCD, 0x8000000000000000)},
        {SoftExtended(std::bit_cast<float>(0xFF800000u)), -kInfinity},
        {SoftExtended(std::bit_cast<float>(0x7FA00000u)), bits(0x7FFF, 0xE000000000000000)},
        {SoftExtended(std::bit_cast<double>(std::uint64_t{0xFFF8000000000001})),
         bits(0xFFFF, 0xC000000000000800)},
    };
    for (const auto& c : cases) EXPECT_TRUE(same(c.expected, c.converted));
    platform::FpuTrapsOff masked;
    // The table above has already converted a signalling NaN; without clearing, its invalid flag
    // would satisfy the check below whatever the next conversion did.
    clearsoftexceptions();
    (void)SoftExtended(std::bit_cast<float>(0x7FA00000u));
    EXPECT_EQ(kFpInvalid, softexceptions());
    clearsoftexceptions();
    (void)SoftExtended(std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}));
    EXPECT_EQ(kFpInvalid, softexceptions());
}

TEST(SoftExtendedTest, ConversionsOut) {
    // Bit 39 lies 24 places below the integer bit, one place beyond a float's 23 fraction bits, so
    // this is exactly half a float unit above 1.
    const SoftExtended oneplus = bits(0x3FFF, 0x8000000000000000 | (std::uint64_t{1} << 39));
    // To float, ties go to even: 1.5 units above 1 becomes 2 units, 0x3F800002. To int, the
    // fraction is cut off before the range is checked, so -2147483648.99 is still a valid
    // INT32_MIN. Values out of range give INT32_MIN as well, and only the invalid flag tells the
    // two apart.
    const struct {
        SoftExtended value;
        std::uint32_t asfloat;
        unsigned floatflags;
        std::int32_t asint;
        unsigned intflags;
    } cases[] = {
        {kOne, 0x3F800000, 0, 1, 0},
        {oneplus, 0x3F800000, 0, 1, 0},  // 1 + 2^-24: a tie, to even
        {bits(0x3FFF, 0x8000000000000000 | (std::uint64_t{3} << 39)), 0x3F800002, 0, 1, 0},
        {kLargest, 0x7F800000, kFpOverflow, INT32_MIN, kFpInvalid},
        {bits(0x3F69, 0x8000000000000000), 0x00000000, 0, 0, 0},  // 2^-150: a tie, to 0
        {bits(0x3F69, 0x8000000000000001), 0x00000001, 0, 0, 0},
        {SoftExtended(-0.99), 0xBF7D70A4, 0, 0, 0},
        {SoftExtended(2147483647.99), 0x4F000000, 0, INT32_MAX, 0},
        {SoftExtended(2147483648.0), 0x4F000000, 0, INT32_MIN, kFpInvalid},
        {SoftExtended(-2147483648.99), 0xCF000000, 0, INT32_MIN, 0},
        {SoftExtended(-2147483649.0), 0xCF000000, 0, INT32_MIN, kFpInvalid},
        {-kInfinity, 0xFF800000, 0, INT32_MIN, kFpInvalid},
        {kSignallingNaN, 0xFFE00000, kFpInvalid, INT32_MIN, kFpInvalid},
        {kUnnormal, 0xFFC00000, kFpInvalid, INT32_MIN, kFpInvalid},
    };
    platform::FpuTrapsOff masked;
    for (const auto& c : cases) {
        clearsoftexceptions();
        // The float is compared by its bits, since a NaN equals nothing, and its sign and payload
        // are part of what is expected.
        EXPECT_EQ(c.asfloat, std::bit_cast<std::uint32_t>(static_cast<float>(c.value)))
            << hex(c.value);
        EXPECT_EQ(c.floatflags, softexceptions()) << hex(c.value);
        // Cleared again because the two conversions can raise different flags: the largest value
        // overflows as a float but is invalid as an int.
        clearsoftexceptions();
        EXPECT_EQ(c.asint, static_cast<int>(c.value)) << hex(c.value);
        EXPECT_EQ(c.intflags, softexceptions()) << hex(c.value);
#if defined(__x86_64__) || defined(__i386__)
        std::string mismatch;  // and the unit agrees
        EXPECT_TRUE(differential::samenarrowing<'f'>(c.value, mismatch)) << mismatch;
        EXPECT_TRUE(differential::samenarrowing<'i'>(c.value, mismatch)) << mismatch;
#endif
    }
    // Covers the next two conversions together. The top edge came from a double and must go back
    // without a flag, so overflow alone may be left at the end.
    clearsoftexceptions();
    EXPECT_EQ(0x3FF3333333333333u, std::bit_cast<std::uint64_t>(static_cast<double>(ymax)));
    EXPECT_EQ(0x7FF0000000000000u, std::bit_cast<std::uint64_t>(static_cast<double>(kLargest)));
    EXPECT_EQ(kFpOverflow, softexceptions());
    // The smallest double is 2^-1074; half of it is a tie, to 0.
    EXPECT_EQ(0u,
              std::bit_cast<std::uint64_t>(static_cast<double>(bits(0x3BCC, 0x8000000000000000))));
    // 1.5 * 2^-1075 is three quarters of the smallest double, past the tie, and rounds up to it.
    EXPECT_EQ(1u,
              std::bit_cast<std::uint64_t>(static_cast<double>(bits(0x3BCC, 0xC000000000000000))));
}

// The host's long double holds every value: printing it prints the software value.
TEST(SoftExtendedTest, HostLongDoubleIsExact) {
    // The host values are built from integers and powers of two rather than from the software
    // type. The pseudo-denormal scales by -16382, as exponent field 1 would, and by a further -63
    // because its significand is taken as an integer.
    const struct {
        SoftExtended value;
        long double host;
    } cases[] = {
        {ymax, static_cast<long double>(1.2)},
        {kSmallestDenormal, std::ldexp(1.0L, -16445)},
        {kPseudoDenormal, std::ldexp(static_cast<long double>(0x8000000000000001u), -16382 - 63)},
        {kLargest, std::ldexp(static_cast<long double>(0xFFFFFFFFFFFFFFFFu), 16384 - 64)},
        {kMinusZero, -0.0L},
    };
    for (const auto& c : cases) {
        const long double host = static_cast<long double>(c.value);
        EXPECT_EQ(c.host, host) << hex(c.value);
        // -0.0 == 0.0 holds, so the sign of a zero needs this check of its own.
        EXPECT_EQ(std::signbit(c.host), std::signbit(host)) << hex(c.value);
    }
    EXPECT_TRUE(std::isinf(static_cast<long double>(-kInfinity)));
    EXPECT_TRUE(std::isnan(static_cast<long double>(kQuietNaN)));
    // An unnormal has no value to hand over and must arrive as a NaN, not as the number its bits
    // might suggest.
    EXPECT_TRUE(std::isnan(static_cast<long double>(kUnnormal)));
    char text[64];
    // Eight significant digits hide the distance between -1.2 and the double nearest to it, so the
    // short form is printed.
    std::snprintf(text, sizeof text, "%.8Lg", static_cast<long double>(SoftExtended(-1.2)));
    EXPECT_STREQ("-1.2", text);
}

// ---- Traps: an enabled exception stops the program as the unit's trap does.

::testing::Matcher<const std::string&> stopswith(const char* error) {
    // A matcher made from a string asks for equality, so the whole error output has to be this
    // message, down to its line ends, with nothing before or after it.
    return ::testing::Matcher<const std::string&>(std::string("Floating point error: ") + error +
                                                  ".\nAbnormal program termination\r\n");
}

// A store to a volatile object may not be dropped, so the narrowed results in the fault table
// below count as used.
volatile int sinkint;
volatile float sinkfloat;

TEST(SoftExtendedDeathTest, EnabledExceptionsStopWithTheUnitsMessage) {
    // The lambdas capture nothing, which lets them convert to plain function pointers; their
    // operands are constants at namespace scope.
    const struct {
        const char* name;
        void (*fault)();
        const char* error;
    } faults[] = {
        {"0/0", [] { (void)(kZero / kZero); }, "Domain"},
        {"inf-inf", [] { (void)(kInfinity - kInfinity); }, "Domain"},
        {"NaN < 1", [] { (void)(kQuietNaN < kOne); }, "Domain"},
        {"signalling NaN == 1", [] { (void)(kSignallingNaN == kOne); }, "Domain"},
        {"int(2^31)", [] { sinkint = static_cast<int>(SoftExtended(2147483648.0)); }, "Domain"},
        {"float signalling NaN", [] { (void)SoftExtended(std::bit_cast<float>(0x7FA00000u)); },
         "Domain"},
        {"1/0", [] { (void)(kOne / kZero); }, "Divide by 0"},
        {"largest*2", [] { (void)(kLargest * kTwo); }, "Overflow"},
        {"float(largest)", [] { sinkfloat = static_cast<float>(kLargest); }, "Overflow"},
    };
    // Each fault runs in a child process of its own, so neither the enabled traps nor the exit
    // touches the other tests. The exit with 0 is reached only if the fault failed to stop the
    // program, and then the expected code 3 is missed.
    for (const auto& f : faults) {
        EXPECT_EXIT(
            {
                platform::enablefputraps();
                f.fault();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(3), stopswith(f.error))
            << f.name;
    }
}

TEST(SoftExtendedDeathTest, MaskedWhileTrapsAreOffAndQuietCasesNeverTrap) {
    // The message tells which statement stopped the child. A trap on a quiet comparison or on 0 /
    // 0 would say Domain, and one on the product after the nested guard Overflow, which would mean
    // that the inner guard had switched the traps back on too early. Only 1 / 0, after the outer
    // guard has ended, may stop it, and what was raised while masked must not be reported then.
    EXPECT_EXIT(
        {
            platform::enablefputraps();
            (void)(kSmallestNormal * kSmallestNormal);  // underflow is not trapped
            (void)(kOne / SoftExtended(3));             // nor inexact
            (void)(kQuietNaN == kOne);
            (void)isless(kQuietNaN, kOne);
            {
                platform::FpuTrapsOff masked;
                (void)(kZero / kZero);
                { platform::FpuTrapsOff nested; }
                (void)(kLargest * kTwo);
            }
            (void)(kOne / kZero);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), stopswith("Divide by 0"));
}

// ---- The unit itself as the reference.

#if defined(__x86_64__) || defined(__i386__)
TEST(SoftExtendedTest, MatchesTheX87OnRandomOperandsOfEveryClass) {
    constexpr std::uint64_t kCases = 100000;
    for (const auto& operation : differential::operations()) {
        const differential::Tally tally = differential::run(operation, kCases, 20240914);
        // Printed for passing operations as well, so the log shows how many cases each one was
        // compared on.
        std::printf("%-16s %llu cases, %llu mismatches\n", operation.name,
                    static_cast<unsigned long long>(tally.count),
                    static_cast<unsigned long long>(tally.mismatches));
        // No mismatches would also be the result of a run that compared nothing, so the number of
        // cases is checked too.
        EXPECT_EQ(kCases, tally.count);
        EXPECT_EQ(0u, tally.mismatches) << operation.name << ", for example:\n"
                                        << ::testing::PrintToString(tally.examples);
    }
}
#else
// Keeps the test's name on processors without the unit, where it is reported as skipped instead of
// disappearing from the list.
TEST(SoftExtendedTest, MatchesTheX87OnRandomOperandsOfEveryClass) {
    GTEST_SKIP() << "no x87 unit on this processor to compare with";
}
#endif

}  // namespace
