// The 44-byte range record: its layout, the hex text pictures carry, and the values refused.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/rangerecord.h"
#include "tests/extended_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The round trip is judged on raw bytes, not with ==, so 0.0L and -0.0L must stay distinct. Where
// long double is the x87 format, its value fills 10 bytes and the rest of the object is padding,
// which is why memcmp stops there.
TEST(RangeRecord, ExtendedBytesRoundTrip) {
    for (long double v : {0.0L, -0.0L, 1.0L, -1.2L, std::numeric_limits<long double>::max(),
                          std::numeric_limits<long double>::denorm_min(),
                          std::numeric_limits<long double>::infinity()}) {
        unsigned char b[10];
        extendedtobytes(v, b);
        const long double back = extendedfrombytes(b);
        EXPECT_EQ(std::memcmp(&back, &v, 10), 0) << static_cast<double>(v);
    }
    // Least significant byte first: the significand 0x8000000000000000, whose top bit is the
    // explicit leading 1, then sign and exponent as 0x3FFF, the bias for a power of zero.
    EXPECT_EQ(bytesof(1.0L), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
}

TEST(RangeRecord, TheBuiltInViewInBytesAndHexAndBack) {
    // Four 10-byte edges start at offsets 0, 10, 20 and 30, and a 4-byte float at 40. An edge that
    // began as a double has the low 11 bits of its significand clear, hence 0x9999999999999800 for
    // 1.2.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xBF,  // -1.0
        0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0x3F,  // 1.2 as a double
        0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8C, 0x00, 0x40,  // 2.2 as a double
        0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xBF,  // -1.2 as a double
        0x00, 0x00, 0x00, 0x40,                                      // 2.0
    };
    const RangeBytes bytes = encoderange(kBuiltinView);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    const std::string hex = rangetohex(kBuiltinView);
    // Two digits per byte in storage order: digits 0 to 19 are the first edge, and digit 80 begins
    // the float at byte 40.
    EXPECT_EQ(hex.substr(0, 20), "0000000000000080ffbf");
    EXPECT_EQ(hex.substr(80), "00000040");

    // Odd values come back bit for bit, through the bytes and through the text, whose digits
    // may be either case.
    const RangeRecord odd = {{-0x1p-16400L, 1e300L, -0.0L, 0.1L}, -3.5f};
    for (const bool viahex : {false, true}) {
        SCOPED_TRACE(viahex);
        RangeRecord back{};
        std::string error;
        if (viahex) {
            std::string upper = rangetohex(odd);
            for (char& c : upper) c = static_cast<char>(std::toupper(c));
            ASSERT_TRUE(rangefromhex(upper, back, error)) << error;
        } else {
            const RangeBytes b = encoderange(odd);
            ASSERT_TRUE(decoderange(b.data(), b.size(), back, error)) << error;
        }
        // Comparing encodings keeps the sign of -0.0L in the check, which comparing the fields
        // with == would miss.
        EXPECT_EQ(encoderange(back), encoderange(odd));
    }
}

TEST(RangeRecord, RefusedRecordsSayWhy) {
    const RangeBytes good = encoderange(kBuiltinView);
    // Overwrites bytes in a copy of the good record without changing its length, so just the
    // patched field can cause the refusal.
    auto with = [&](std::size_t offset, const Bytes& patch) {
        Bytes b(good.begin(), good.end());
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(offset));
        return b;
    };
    const Bytes nan = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
    // Exponent 0x3FFF with the leading significand bit clear: arithmetically 0.5, but not a valid
    // x87 number.
    const Bytes unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    // Finite but just past the limit, and negative, so the magnitude is what gets tested; 1e300L
    // itself is accepted above.
    const Bytes beyond = bytesof(-1.0000001e300L);
    const struct {
        Bytes bytes;
        const char* error;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 43), "a view needs 44 bytes, this has 43"},
        {with(0, beyond), "the left edge is not a number within 1e300"},
        {with(10, nan), "the top edge is not a number within 1e300"},
        {with(20, unnormal), "the right edge is not a number within 1e300"},
        {with(30, beyond), "the bottom edge is not a number within 1e300"},
        {with(40, {0x01, 0x00, 0x80, 0x7F}), "the zoom level is not a finite number"},
    };
    for (const auto& c : cases) {
        // Starts from a valid view so that a partly written result would show up in the last
        // check.
        RangeRecord record = kBuiltinView;
        std::string error;
        EXPECT_FALSE(decoderange(c.bytes.data(), c.bytes.size(), record, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(encoderange(record), good);  // left as it was
    }
    // One text is a digit short at 87; the other has 88 characters but starts with a non-digit.
    for (const std::string& hex :
         {rangetohex(kBuiltinView).substr(1), "g" + rangetohex(kBuiltinView).substr(1)}) {
        RangeRecord record{};
        std::string error;
        EXPECT_FALSE(rangefromhex(hex, record, error));
        EXPECT_EQ(error, "its quor-view text is not 88 hexadecimal digits");
    }
}

}  // namespace
