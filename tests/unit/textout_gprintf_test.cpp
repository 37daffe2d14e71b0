// gprintf: the text it draws, in its colour, cut at its buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/screen.h"
#include "tests/support/memory_backend.h"
#include "tests/support/screen_pixels.h"
#include "textout/textout.h"

namespace {

int callvgprintf(int colour, int x, int y, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int count = vgprintf(colour, x, y, fmt, args);
    va_end(args);
    return count;
}

// The status line's set-up at the bottom of a 640x480 screen: a gprintf call must draw
// exactly what outtextxy draws for the text the formatting should give.
class GprintfTest : public testing::Test {
  protected:
    void SetUp() override {
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        settextstyle(SMALL_FONT, HORIZ_DIR, 4);
        settextjustify(CENTER_TEXT, BOTTOM_TEXT);
        x = getmaxx() / 2;
        y = getmaxy();
    }

    std::vector<std::uint8_t> expecteddrawing(const std::string& text) {
        cleardevice();
        setcolor(63);
        outtextxy(x, y, text.c_str());
        std::vector<std::uint8_t> pixels = screenpixels();
        EXPECT_NE(std::count(pixels.begin(), pixels.end(), 15), 0) << "nothing drawn: " << text;
        cleardevice();
        setcolor(1);
        return pixels;
    }

    platform::MemoryBackend machine;
    int x = 0, y = 0;
};

TEST_F(GprintfTest, DrawsTheFormattedTextInTheColourAndCountsIt) {
    const std::vector<std::uint8_t> expected = expecteddrawing("x = 0.333333, 0.33333333 c 0.667");
    EXPECT_EQ(gprintf(63, x, y, "x = %Lg, %.8Lg %c %.*lf", 1.0L / 3, 1.0L / 3, 'c', 3, 2.0 / 3),
              32);
    EXPECT_EQ(screenpixels(), expected);
    // The colour set by the call stays in force.
    const int after = getcolor();
    setcolor(63);
    EXPECT_EQ(after, getcolor());
}

TEST_F(GprintfTest, ExtendedPrecisionDigits) {
    // Digits that only an 80-bit value has: a double would print 0.1 here.
    const long double value = 0.1L + 1e-18L;
    const std::vector<std::uint8_t> expected = expecteddrawing("0.100000000000000001");
    EXPECT_EQ(callvgprintf(63, x, y, "%.18Lf", value), 20);
    EXPECT_EQ(screenpixels(), expected);
}

TEST_F(GprintfTest, LongTextIsCutAtTheBuffer) {
    const std::string longtext(300, '7');
    const std::vector<std::uint8_t> expected = expecteddrawing(std::string(256, '7'));
    EXPECT_EQ(gprintf(63, x, y, "%s", longtext.c_str()), 256);
    EXPECT_EQ(screenpixels(), expected);
}

TEST_F(GprintfTest, MarkupIsNotInterpreted) {
    const std::vector<std::uint8_t> expected = expecteddrawing("^cf1 50%");
    EXPECT_EQ(gprintf(63, x, y, "%s", "^cf1 50%"), 8);
    EXPECT_EQ(screenpixels(), expected);
}

}  // namespace
