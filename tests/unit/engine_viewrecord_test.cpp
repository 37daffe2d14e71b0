// The 44-byte view record: its layout, the hex text pictures carry, and the values refused.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/viewrecord.h"
#include "tests/support/extended_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each value goes to ten bytes and back and is compared by its bytes, since == cannot tell -0 from
// 0. The raw patterns are the largest finite value, the smallest denormal and infinity.
TEST(ViewRecord, ExtendedBytesRoundTrip) {
    for (const Real v : {Real(0), -Real(0), Real(1), Real(-1.2), realfrombits(0x7FFE, ~0ULL),
                         realfrombits(0, 1), realfrombits(0x7FFF, 0x8000000000000000)}) {
        unsigned char b[10];
        extendedtobytes(v, b);
        EXPECT_EQ(bytesof(extendedfrombytes(b)), Bytes(b, b + 10)) << static_cast<double>(v);
    }
    // The significand comes first, low byte first, then sign and exponent: 1 is 0x8000000000000000
    // with the biased exponent 0x3FFF.
    EXPECT_EQ(bytesof(Real(1)), (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
}

// The largest edge is the x87's value nearest to 1e300, on every processor; what lies beyond
// it by one unit is refused.
TEST(ViewRecord, TheLargestEdgeIsTheX87sNearestTo1e300) {
    EXPECT_EQ(bytesof(kLargestEdge),
              (Bytes{0x2D, 0xDD, 0xAC, 0x03, 0x40, 0xE4, 0x21, 0xBF, 0xE3, 0x43}));
    EXPECT_EQ(static_cast<double>(kLargestEdge), 1e300);
#if __LDBL_MANT_DIG__ == 64
    EXPECT_EQ(printable(kLargestEdge), 1e300L);
#endif
    EXPECT_TRUE(usableedge(bytesof(kLargestEdge).data()));
    EXPECT_TRUE(usableedge(bytesof(-kLargestEdge).data()));
    // The significand ends in 2E where the largest edge's ends in 2D. 0xC3E3 is 0x43E3 with the
    // sign bit set, so the limit holds on both sides of zero.
    EXPECT_FALSE(usableedge(bytesof(realfrombits(0x43E3, 0xBF21E44003ACDD2E)).data()));
    EXPECT_FALSE(usableedge(bytesof(realfrombits(0xC3E3, 0xBF21E44003ACDD2E)).data()));
}

TEST(ViewRecord, TheBuiltInViewInBytesAndHexAndBack) {
    // Four ten-byte edges in the order left, top, right, bottom, then a four-byte float: 4 * 10 +
    // 4 = 44. A double has 53 significant bits, so widened to 64 its last eleven are zero, hence
    // the 00 98 that opens 1.2.
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xBF,  // -1.0
        0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0x3F,  // 1.2 as a double
        0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8C, 0x00, 0x40,  // 2.2 as a double
        0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xBF,  // -1.2 as a double
        0x00, 0x00, 0x00, 0x40,                                      // 2.0
    };
    const ViewBytes bytes = encodeview(kBuiltinView);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), expected);
    const std::string hex = viewtohex(kBuiltinView);
    // Two lower-case digits a byte, in byte order, so the left edge takes the first 20 digits and
    // the zoom level starts at digit 80.
    EXPECT_EQ(hex.substr(0, 20), "0000000000000080ffbf");
    EXPECT_EQ(hex.substr(80), "00000040");

    // Odd values come back bit for bit, through the bytes and through the text, whose digits
    // may be either case.
    const ViewRecord odd = {
        {realfrombits(0x8000, 1) /* -2^-16445 */, kLargestEdge, -Real(0), Real(1) / 10}, -3.5f};
    for (const bool viahex : {false, true}) {
        SCOPED_TRACE(viahex);
        ViewRecord back{};
        std::string error;
        if (viahex) {
            std::string upper = viewtohex(odd);
            for (char& c : upper) c = static_cast<char>(std::toupper(c));
            ASSERT_TRUE(viewfromhex(upper, back, error)) << error;
        } else {
            const ViewBytes b = encodeview(odd);
            ASSERT_TRUE(decodeview(b.data(), b.size(), back, error)) << error;
        }
        // Comparing the encoded bytes keeps the sign of the top right edge's -0 in the test.
        EXPECT_EQ(encodeview(back), encodeview(odd));
    }
}

TEST(ViewRecord, RefusedRecordsSayWhy) {
    const ViewBytes good = encodeview(kBuiltinView);
    // Overwrites bytes of a good record from the offset on, so that one field is bad and the
    // message must name that one. Edges start at 0, 10, 20 and 30, the zoom level at 40.
    auto with = [&](std::size_t offset, const Bytes& patch) {
        Bytes b(good.begin(), good.end());
        std::copy(patch.begin(), patch.end(), b.begin() + static_cast<long>(offset));
        return b;
    };
    const Bytes nan = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x7F};
    // The exponent is that of 1, but the significand's top bit is clear, an encoding the x87
    // treats as invalid.
    const Bytes unnormal = {0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F};
    const Bytes beyond = bytesof(-1.0000001e300);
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
        // Starting from the built-in view makes a bad field show if it was stored before the
        // refusal.
        ViewRecord record = kBuiltinView;
        std::string error;
        EXPECT_FALSE(decodeview(c.bytes.data(), c.bytes.size(), record, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(encodeview(record), good);  // left as it was
    }
    // One text is a digit short at 87, the other has 88 characters but starts with a letter that
    // is no digit; both get the same message.
    for (const std::string& hex :
         {viewtohex(kBuiltinView).substr(1), "g" + viewtohex(kBuiltinView).substr(1)}) {
        ViewRecord record{};
        std::string error;
        EXPECT_FALSE(viewfromhex(hex, record, error));
        EXPECT_EQ(error, "its quor-view text is not 88 hexadecimal digits");
    }
}

}  // namespace
