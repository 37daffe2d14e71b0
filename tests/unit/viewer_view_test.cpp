// The viewer's state at program load, and the window's title made of it.
#include "viewer/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/extended_bytes.h"
#include "viewer/title.h"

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

// Each name in the title shows at most 64 characters: a longer one loses its middle ("..."
// between its first 31 and last 30 characters), counted in characters, never cutting one,
// after its control characters are made visible; a saved file's name stays whole and its
// directory is shortened. The magnification and the program's name always stay.
TEST(Title, LongNamesLoseTheirMiddle) {
    auto repeat = [](const std::string& s, int n) {
        std::string r;
        for (int i = 0; i < n; ++i) r += s;
        return r;
    };
    const std::string a250 = std::string(250, 'a');
    const std::string e100 = repeat("\xC3\xA9", 100);  // é, two bytes each
    const std::string dir = "/" + std::string(199, 'd');
    const struct {
        const char* what;
        std::string file, note, saved;
        std::string title;
    } cases[] = {
        {"a file name of 64 characters", std::string(60, 'f') + ".QRG", "", "",
         std::string(60, 'f') + ".QRG | 1X - QUOR"},
        {"a file name of 250 characters", "/views/" + a250 + ".QRG", "", "",
         std::string(31, 'a') + "..." + std::string(26, 'a') + ".QRG | 1X - QUOR"},
        {"one in two-byte characters", e100, "", "",
         repeat("\xC3\xA9", 31) + "..." + repeat("\xC3\xA9", 30) + " | 1X - QUOR"},
        {"control characters, made visible first", repeat("\x1B", 40), "", "",
         repeat("^[", 15) + "^..." + repeat("^[", 15) + " | 1X - QUOR"},
        {"a note naming 250 characters", "", "could not find " + a250, "",
         "could not find " + std::string(16, 'a') + "..." + std::string(30, 'a') +
             " | built-in view | 1X - QUOR"},
        {"a save in a long directory", "", "", dir + "/QUOR0001.QRG and .png",
         "built-in view | 1X | saved /" + std::string(30, 'd') + "..." + std::string(30, 'd') +
             "/QUOR0001.QRG and .png - QUOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(titletext({c.file, !c.file.empty(), c.note, c.saved}, "1X"), c.title);
    }
}

}  // namespace
