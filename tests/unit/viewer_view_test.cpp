// The viewer's state at program load.
#include "viewer/view.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/extended_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each constant is a ten-byte extended value, lowest byte first: eight bytes of significand, then
// exponent and sign. They read as -1, 1.2, 2.2 and -1.2. A double has 53 significand bits and this
// format 64, so a widened double ends in eleven zero bits.
TEST(ViewState, DefaultRangeIsTheFourDoublesWidened) {
    resetviewstate();
    const Bytes xmin = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0xBF};
    const Bytes ymax = {0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0x3F};
    const Bytes xmax = {0x00, 0xD0, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x8C, 0x00, 0x40};
    const Bytes ymin = {0x00, 0x98, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0xFF, 0xBF};
    // Compares the constant and the live view alike, so a reset that lost a single bit would show.
    for (const Range& r : {defaultrange, Range{view.xmin, view.ymax, view.xmax, view.ymin}}) {
        EXPECT_EQ(bytesof(r.xmin), xmin);
        EXPECT_EQ(bytesof(r.ymax), ymax);
        EXPECT_EQ(bytesof(r.xmax), xmax);
        EXPECT_EQ(bytesof(r.ymin), ymin);
    }
    EXPECT_EQ(view.xstep, Real(0));
    EXPECT_EQ(view.ystep, Real(0));
    EXPECT_EQ(zoom, 2.0f);
    EXPECT_EQ(scrwidth, 0.0f);
    EXPECT_EQ(scrheight, 0.0f);
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
    EXPECT_TRUE(startdir.empty());
    EXPECT_TRUE(progdir.empty());
    // Not the extended value nearest to 1.2, whose significand ends in ...9A.
    EXPECT_NE(defaultrange.ymax, Real(12) / 10);
}

}  // namespace
