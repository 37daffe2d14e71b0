// The graphics operations on the framebuffer: colours, clipping, line styles, bars, text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphics.h"
#include "platform/screen.h"
#include "tests/support/memory_backend.h"

namespace {

using platform::screen;

// GoogleTest builds a new fixture for each test, so counters and flags in machine don't carry over
// from one test to the next. Tests draw through the global graphics calls and read the result back
// with getpixel, inked or the fields of machine.
class Graphics : public ::testing::Test {
  protected:
    // machine is a member, so it's already constructed when initgraph runs here. Each test body
    // therefore starts in the 640 by 480 mode with the default drawing state.
    void SetUp() override {
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
    }
    platform::MemoryBackend machine;
};

// The starting values are reversed extremes, so the first lit pixel replaces all four edges
// through min and max. With count 0 the edges still hold INT_MAX and INT_MIN and describe no area.
struct Box {
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN, count = 0;
};

// Scans the visible area of the current mode, pixel by pixel, and returns the smallest box holding
// the non-zero ones. Anything drawn in colour 0 counts as blank, and rows below getmaxy() aren't
// looked at.
Box inked() {
    Box b;
    for (int y = 0; y <= getmaxy(); ++y) {
        for (int x = 0; x <= getmaxx(); ++x) {
            if (getpixel(x, y) == 0) continue;
            b.left = std::min(b.left, x);
            b.right = std::max(b.right, x);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            ++b.count;
        }
    }
    return b;
}

TEST_F(Graphics, ColourValuesShowAsTheirLowFourBits) {
    // 56 is binary 111000, whose low four bits are 1000, giving 8; 63 likewise gives 15. The line
    // and the rectangle below check the same masking for a colour set by setcolor, where 20 gives
    // 4.
    putpixel(1, 1, 56);
    putpixel(2, 1, 63);
    setcolor(63);
    line(0, 5, 3, 5);
    EXPECT_EQ(getpixel(1, 1), 8);
    EXPECT_EQ(getpixel(2, 1), 15);
    EXPECT_EQ(getpixel(0, 5), 15);
    setcolor(16 + 4);
    rectangle(10, 10, 12, 12);
    EXPECT_EQ(getpixel(10, 10), 4);
}

TEST_F(Graphics, PixelsOutsideTheScreenAreIgnored) {
    // Each call is one step past a different edge. Scanning the whole screen afterwards matters
    // because an unchecked x of 640 in a row-by-row buffer would show up as the first pixel of the
    // next row.
    putpixel(-1, 0, 15);
    putpixel(640, 0, 15);
    putpixel(0, 480, 15);
    putpixel(0, -1, 15);
    EXPECT_EQ(inked().count, 0);
    EXPECT_EQ(getpixel(-1, 0), 0);
    EXPECT_EQ(getpixel(0, 480), 0);
    setgraphmode(VGALO);
    putpixel(5, 200, 15);  // below the 200 lines, though inside the buffer
    EXPECT_EQ(getpixel(5, 200), 0);
    // getpixel answers 0 outside the visible area, so it alone could hide a stray write. Reading
    // the buffer directly shows that the pixel wasn't stored at all.
    EXPECT_EQ(screen().at(5, 200), 0);
}

// Each pixel of a line follows the pattern's bits from bit 15, counted from the line's start.
TEST_F(Graphics, LineStylesRepeatTheirPatternFromTheStart) {
    struct Case {
        int style;
        std::uint16_t pattern;
    };
    for (Case c :
         {Case{SOLID_LINE, 0xFFFF}, Case{DOTTED_LINE, 0xCCCC}, Case{DASHED_LINE, 0xF8F8}}) {
        SCOPED_TRACE(c.style);
        cleardevice();
        setlinestyle(c.style, 0, NORM_WIDTH);
        line(10, 20, 49, 20);  // left to right
        line(49, 30, 10, 30);  // right to left: the pattern starts at x = 49
        line(5, 40, 5, 79);    // downwards
        for (int t = 0; t < 40; ++t) {
            // Bit 15 belongs to step 0 and the pattern repeats after 16 steps. With 0xCCCC, t = 0
            // and 1 are lit, t = 2 and 3 are blank, and t = 16 reads bit 15 again. Forty steps
            // cover two and a half repeats.
            int bit = c.pattern >> (15 - t % 16) & 1;
            EXPECT_EQ(getpixel(10 + t, 20) != 0, bit == 1) << t;
            EXPECT_EQ(getpixel(49 - t, 30) != 0, bit == 1) << t;
            EXPECT_EQ(getpixel(5, 40 + t) != 0, bit == 1) << t;
        }
        // These are the neighbours of each line's first pixel on either side, except the
        // right-to-left line. All three patterns have bit 15 set, so that first pixel is lit and
        // extra width would show here.
        EXPECT_EQ(getpixel(10, 19) + getpixel(10, 21) + getpixel(4, 40) + getpixel(6, 40), 0);
    }
}

TEST_F(Graphics, ThickLinesAreThreePixelsWideAcrossTheirDirection) {
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    line(100, 100, 200, 110);  // mostly horizontal: widened vertically
    line(300, 100, 305, 200);  // mostly vertical: widened horizontally
    // The slope is one in ten, so at multiples of 10 the true y is a whole number and no rounding
    // is involved. At x = 150 rows 104 to 106 must be lit, and 103 and 107 blank.
    for (int x = 100; x <= 200; x += 10) {
        int y = 100 + (x - 100) / 10;
        EXPECT_EQ(getpixel(x, y - 1) && getpixel(x, y) && getpixel(x, y + 1), true) << x;
        EXPECT_EQ(getpixel(x, y - 2) + getpixel(x, y + 2), 0) << x;
    }
    EXPECT_EQ(getpixel(299, 100) && getpixel(300, 100) && getpixel(301, 100), true);
    EXPECT_EQ(getpixel(298, 100) + getpixel(302, 100), 0);
}

TEST_F(Graphics, DiagonalLinesHaveOnePixelPerStepNearTheTrueLine) {
    line(0, 0, 639, 479);
    line(639, 0, 0, 479);
    for (int x = 0; x < 640; ++x) {
        int down = 0, up = 0;
        for (int y = 0; y < 480; ++y) {
            if (getpixel(x, y) == 0) continue;
            // Both lines are less steep than 45 degrees, so each has one pixel per column. The
            // true y never falls exactly on a half: 958x = 639(2k + 1) would make an even number
            // equal an odd one. So only one row per column lies within 0.5 of each line; at x =
            // 320 they are 240 and 239.
            double ideal = x * 479.0 / 639.0, mirrored = (639 - x) * 479.0 / 639.0;
            if (std::abs(y - ideal) <= 0.5) ++down;
            if (std::abs(y - mirrored) <= 0.5) ++up;
            EXPECT_TRUE(std::abs(y - ideal) <= 0.5 || std::abs(y - mirrored) <= 0.5)
                << x << ',' << y;
        }
        EXPECT_GE(down, 1) << x;
        EXPECT_GE(up, 1) << x;
    }
    EXPECT_EQ(getpixel(0, 0), 15);
    EXPECT_EQ(getpixel(639, 479), 15);
}

TEST_F(Graphics, RectanglesAreClippedWithoutWrappingAround) {
    // A dotted thick frame whose right and bottom edges lie off the screen (a recentre frame).
    setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
    // The thick left edge covers columns 159 to 161. The top edge is centred on row 0 and loses
    // its upper row, while the bottom edge is centred on 480 and keeps only row 479. A right edge
    // wrapped by 640 would land back at x = 160.
    rectangle(160, 0, 800, 480);
    Box b = inked();
    EXPECT_EQ(b.left, 159);
    EXPECT_EQ(b.top, 0);
    // The dotted pattern has gaps two pixels wide, so the last dot may end short of column 639.
    EXPECT_GE(b.right, 636);  // dotted to the screen's edge
    EXPECT_LE(b.right, 639);
    EXPECT_EQ(b.bottom, 479);  // the bottom edge's upper third
    EXPECT_EQ(getpixel(158, 10), 0);
    EXPECT_EQ(getpixel(400, 240), 0);
    EXPECT_EQ(getpixel(400, 477), 0);
    // 0xCCCC lights two of any four neighbouring steps, so one of these four pixels must be lit
    // wherever the pattern starts.
    EXPECT_NE(getpixel(160, 0) + getpixel(161, 0) + getpixel(162, 0) + getpixel(163, 0), 0);

    // Every edge off the screen: nothing at all.
    cleardevice();
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    rectangle(-100, -50, 800, 600);
    // The width and height of this rectangle don't fit in an int, so the drawing code has to cope
    // with extreme corners without relying on their difference.
    rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(inked().count, 0);

    // Only the horizontal edges cross the screen.
    rectangle(-10, 100, 700, 200);
    b = inked();
    // The vertical edges at -10 and 700 are off the screen, leaving two rows cut to the full width
    // of 640.
    EXPECT_EQ(b.count, 2 * 640);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.bottom, 200);

    // Corners given in any order draw the same outline.
    cleardevice();
    rectangle(50, 60, 10, 20);
    b = inked();
    EXPECT_EQ(b.left, 10);
    EXPECT_EQ(b.top, 20);
    EXPECT_EQ(b.right, 50);
    EXPECT_EQ(b.bottom, 60);
    // Columns 10 to 50 make 41 pixels for each horizontal edge. The vertical edges add 39 each,
    // because their corner pixels are already counted, for 160 in all.
    EXPECT_EQ(b.count, 2 * 41 + 2 * 39);
}

TEST_F(Graphics, ThickRectanglesHaveSquareCorners) {
    setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
    rectangle(100, 100, 200, 150);
    // The 3 by 3 block around a corner must be full, including its outermost pixel, which two
    // thick edges ending exactly at the corner point would leave blank.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            EXPECT_EQ(getpixel(100 + dx, 100 + dy), 15);
            EXPECT_EQ(getpixel(200 + dx, 150 + dy), 15);
        }
    }
    EXPECT_EQ(getpixel(102, 102), 0);
    EXPECT_EQ(getpixel(98, 100), 0);
}

TEST_F(Graphics, BarFillsWithoutOutlineAndIsClipped) {
    // The drawing colour differs from the fill colour so that an outline would be visible as 14
    // among the 3s.
    setcolor(14);
    setfillstyle(SOLID_FILL, 3);
    bar(-20, -20, 9, 4);
    Box b = inked();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.right, 9);
    EXPECT_EQ(b.bottom, 4);
    // Clipping leaves columns 0 to 9 and rows 0 to 4, that is 10 by 5 pixels.
    EXPECT_EQ(b.count, 50);
    EXPECT_EQ(getpixel(0, 0), 3);  // no outline in the drawing colour
    EXPECT_EQ(getpixel(9, 4), 3);

    setfillstyle(SOLID_FILL, 0);  // the status strip's clearing
    bar(0, 2, 639, 479);
    // Filling with colour 0 must really overwrite. Only rows 0 and 1 of the earlier bar remain,
    // ten pixels each.
    EXPECT_EQ(inked().count, 20);
}

TEST_F(Graphics, ModesAndTheirStateReset) {
    struct Case {
        int mode, maxy;
    };
    for (Case c : {Case{VGALO, 199}, Case{VGAMED, 349}, Case{VGAHI, 479}}) {
        SCOPED_TRACE(c.mode);
        // The count is taken afresh in each round, since initgraph and the earlier rounds may
        // already have added to it.
        int resizes = machine.resizes;
        setcolor(4);
        setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
        setfillstyle(SOLID_FILL, 2);
        settextstyle(SMALL_FONT, HORIZ_DIR, 8);
        settextjustify(CENTER_TEXT, BOTTOM_TEXT);
        // Rows 0 to 199 exist in all three modes, so the bar leaves ink that would still be
        // visible if setgraphmode didn't clear the screen.
        bar(0, 0, 639, 199);
        setgraphmode(c.mode);
        EXPECT_EQ(machine.resizes, resizes + 1);
        EXPECT_EQ(getmaxx(), 639);
        EXPECT_EQ(getmaxy(), c.maxy);
        EXPECT_EQ(inked().count, 0);
        EXPECT_EQ(getcolor(), 15);
        line(0, 10, 99, 10);  // solid and thin again
        // Exactly 100 pixels means one row without gaps; a leftover dotted or thick style would
        // change the count.
        EXPECT_EQ(inked().count, 100);
        cleardevice();
        outtextxy(0, 0, "A");  // default justification: left, top
        EXPECT_EQ(inked().left, 0);
        EXPECT_EQ(inked().top, 0);
    }
}

TEST_F(Graphics, StartAndEndOfGraphics) {
    EXPECT_TRUE(screen().active);
    EXPECT_TRUE(machine.graphicsopen);
    setfillstyle(SOLID_FILL, 9);
    // Fills the screen before closing, so the blank screen after the second initgraph shows that
    // starting graphics clears old contents.
    bar(0, 0, 639, 479);
    closegraph();
    EXPECT_FALSE(screen().active);
    EXPECT_FALSE(machine.graphicsopen);

    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    EXPECT_TRUE(machine.graphicsopen);
    EXPECT_EQ(getmaxy(), 479);
    EXPECT_EQ(inked().count, 0);  // black
    restorecrtmode();
    EXPECT_FALSE(machine.graphicsopen);

    EXPECT_GE(registerbgidriver(builtinvgadriver), 0);
    EXPECT_GE(registerbgifont(builtinsmallfont), 0);
}

TEST_F(Graphics, DetectionAnswersVgaOnlyWithADisplay) {
    int driver = 0, mode = -1;
    detectgraph(&driver, &mode);
    EXPECT_EQ(driver, VGA);
    EXPECT_EQ(mode, VGAHI);
    // driver and mode still hold the answers of the first call, so the checks below also prove
    // that a failed detection overwrites both.
    machine.display = false;
    detectgraph(&driver, &mode);
    EXPECT_EQ(driver, -2);
    EXPECT_EQ(mode, 0);
}

// The status strip as the viewer draws it: a bar as high as one line, ending on the last row,
// and a line centred on getmaxx() / 2 with its bottom on getmaxy().
TEST_F(Graphics, CentredBottomTextStaysInTheStatusStrip) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
    int h = textheight("A");
    EXPECT_GE(h, 10);
    EXPECT_LE(h, 12);
    // Height belongs to the font and size, not to the string: descenders and the bar don't change
    // it.
    EXPECT_EQ(textheight("gjpqy|"), h);
    const std::string lines[] = {
        "X-Min: -1   Y-Min: -1.2i   \x7fX: 3.2   \x7fY: 2.4i   Zoom: 1X",
        "(2.195 - 1.195i)",
        "gjpqy_|[]{}()",
    };
    for (int mode : {VGALO, VGAMED, VGAHI}) {
        setgraphmode(mode);
        // setgraphmode puts the text settings back to their defaults, so they must be set again
        // after each mode change.
        settextstyle(SMALL_FONT, HORIZ_DIR, 4);
        settextjustify(CENTER_TEXT, BOTTOM_TEXT);
        for (const std::string& s : lines) {
            SCOPED_TRACE(s);
            cleardevice();
            setcolor(63);
            outtextxy(getmaxx() / 2, getmaxy(), s.c_str());
            Box b = inked();
            // With bottom justification the cell's last row is getmaxy() itself and its first is
            // getmaxy() - h + 1. Ink above that would leave the strip.
            EXPECT_GT(b.top, getmaxy() - h);
            EXPECT_LE(b.bottom, getmaxy());
            // Comparing the sum of the edges with twice the centre avoids halves; a difference of
            // 4 means two pixels off centre.
            EXPECT_LE(std::abs((b.left + b.right) - 2 * (getmaxx() / 2)), 4);
            EXPECT_LE(b.right - b.left + 1, textwidth(s.c_str()));
            EXPECT_EQ(getpixel(b.left, b.top) | 15, 15);
        }
    }
    cleardevice();
    // This relies on VGAHI being the last mode in the loop, which leaves 479 as the bottom row,
    // and on the centred, bottom justification set there.
    outtextxy(320, 479, "g");  // a descender reaches the bottom of the cell
    EXPECT_EQ(inked().bottom, 479);
}

TEST_F(Graphics, JustificationPlacesTheTextCell) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    const char* text = "Zoom: 16X";
    int w = textwidth(text), h = textheight(text);
    // Widths add up character by character, so a string can be measured in pieces.
    EXPECT_EQ(textwidth("Zoom:"), textwidth("Zoom") + textwidth(":"));
    EXPECT_GT(textwidth("W"), textwidth("i"));  // proportional
    struct Case {
        int horizontal, vertical, x, y;
        int cellleft, celltop;
    };
    // The two justifications treat their point differently. Right-justified text ends just before
    // x, in columns 300 - w to 299, while bottom-justified text includes y, in rows 300 - h + 1 to
    // 300.
    for (Case c : {Case{LEFT_TEXT, TOP_TEXT, 100, 100, 100, 100},
                   Case{RIGHT_TEXT, TOP_TEXT, 300, 100, 300 - w, 100},
                   Case{CENTER_TEXT, BOTTOM_TEXT, 200, 300, 200 - w / 2, 300 - h + 1},
                   Case{LEFT_TEXT, BOTTOM_TEXT, 0, 479, 0, 480 - h}}) {
        SCOPED_TRACE(c.horizontal * 10 + c.vertical);
        cleardevice();
        settextjustify(c.horizontal, c.vertical);
        outtextxy(c.x, c.y, text);
        Box b = inked();
        EXPECT_GE(b.left, c.cellleft);
        EXPECT_LE(b.left, c.cellleft + 1);
        EXPECT_LT(b.right, c.cellleft + w);
        EXPECT_GE(b.top, c.celltop);
        EXPECT_LE(b.top, c.celltop + 1);  // "Z" reaches nearly to the top of the cell
        EXPECT_LT(b.bottom, c.celltop + h);
    }
}

TEST_F(Graphics, EveryGlyphDrawsInsideItsCell) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    int h = textheight("A");
    int glyphs = 0;
    for (int c = 33; c < 256; ++c) {
        char s[2] = {static_cast<char>(c), 0};
        cleardevice();
        outtextxy(100, 100, s);
        Box b = inked();
        SCOPED_TRACE(c);
        // The exception covers only bytes from 128 up. A code from 33 to 127 with zero width goes
        // on to the checks below and fails there.
        if (c >= 128 && textwidth(s) == 0) {  // a byte the font lacks: nothing drawn
            EXPECT_EQ(b.count, 0);
            continue;
        }
        ++glyphs;
        EXPECT_GT(b.count, 0);
        EXPECT_GE(b.left, 100);
        // The cell's last column is 100 + width - 1 and must stay blank, so neighbouring glyphs in
        // a string don't touch.
        EXPECT_LT(b.right, 100 + textwidth(s) - 1);  // at least one blank column after it
        EXPECT_GE(b.top, 100);
        EXPECT_LT(b.bottom, 100 + h);
    }
    EXPECT_EQ(glyphs, 95 + 34);  // ASCII, the house, the accented letters, ¿, ¡ and ß
    // The space is left out of the loop because it has width but no ink, which the loop would
    // report as a failure.
    EXPECT_EQ(textwidth(" "), 4);
    cleardevice();
    outtextxy(100, 100, " ");
    EXPECT_EQ(inked().count, 0);
}

// A name (UTF-8) in the window: what the font has as its glyph, anything else as '?'.
TEST_F(Graphics, NamesAreDrawnWithTheGlyphsTheFontHas) {
    // Some literals are split in two because a \x escape swallows all the hex digits after it: the
    // b and e of "ber" would otherwise join the escape before them.
    const struct {
        std::string utf8, bytes;
    } cases[] = {
        {"caf\xC3\xA9.QRG", "caf\x82.QRG"},
        {"\xC3\x84rger \xC3\xBC"
         "ber \xC3\x96l, Espa\xC3\xB1"
         "a \xC3\x9F",
         "\x8E"
         "rger \x81"
         "ber \x99l, Espa\xA4"
         "a \xE1"},
        {"\xE6\x97\xA5\xE6\x9C\xAC \xC2\xA3 \xE2\x82\xAC", "?? ? ?"},  // CJK, £, €
        {"tab\there esc\x1b del\x7f csi\xC2\x9B", "tab?here esc? del? csi?"},
        {"latin-1 caf\xE9 \xE2\x82", "latin-1 caf? ??"},
        {"\xE2\x8C\x82", "\x7F"},  // the house has its byte too
    };
    for (const auto& c : cases) EXPECT_EQ(platform::fonttext(c.utf8), c.bytes) << c.utf8;

    // An accented letter is its letter with a mark above: as wide, and different.
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(LEFT_TEXT, BOTTOM_TEXT);
    // Returns a window 16 columns wide and 24 rows high around the text, with margin on all sides.
    // It clears the screen first, so two results can be compared directly.
    auto drawn = [](const char* text) {
        cleardevice();
        outtextxy(100, 100, text);
        std::vector<int> pixels;
        for (int y = 80; y < 104; ++y)
            for (int x = 96; x < 112; ++x) pixels.push_back(getpixel(x, y));
        return pixels;
    };
    // These are the font's own bytes, not UTF-8; the table above shows them as the results for é,
    // ü and ñ.
    for (const auto& [accented, letter] :
         {std::pair{"\x82", "e"}, std::pair{"\x81", "u"}, std::pair{"\xA4", "n"}}) {
        EXPECT_EQ(textwidth(accented), textwidth(letter)) << letter;
        EXPECT_NE(drawn(accented), drawn(letter)) << letter;
    }
}

TEST_F(Graphics, HouseGlyphIsAPentagon) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(10, 10, "\x7f");
    Box b = inked();
    int apex = 0;
    for (int x = b.left; x <= b.right; ++x) {
        EXPECT_NE(getpixel(x, b.bottom), 0);  // the floor
        apex += getpixel(x, b.top) != 0;
        for (int y = b.top; y <= b.bottom; ++y) {  // symmetric about its middle
            // Column x is compared with its mirror, left + right - x. Together with a single lit
            // pixel in the top row this forces an odd width.
            EXPECT_EQ(getpixel(x, y), getpixel(b.left + b.right - x, y));
        }
    }
    EXPECT_EQ(apex, 1);
    EXPECT_NE(getpixel(b.left, b.bottom - 1), 0);  // the walls
    EXPECT_EQ(getpixel(b.left, b.top), 0);         // the roof slopes
}

TEST_F(Graphics, TextIsSolidAndThinWhateverTheLineStyle) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    outtextxy(10, 10, "Zoom: 0.5X");
    std::vector<int> plain;
    plain.reserve(std::size_t{640} * 40);
    // Flattens the top 40 rows into one list: i % 640 is the column and i / 640 the row.
    for (int i = 0; i < 640 * 40; ++i) plain.push_back(getpixel(i % 640, i / 640));
    cleardevice();
    setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
    outtextxy(10, 10, "Zoom: 0.5X");
    // ASSERT stops at the first difference; EXPECT could report up to 25,600 of them.
    for (int i = 0; i < 640 * 40; ++i) ASSERT_EQ(getpixel(i % 640, i / 640), plain[i]) << i;
}

TEST_F(Graphics, LargerSizesScaleTheText) {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    int h4 = textheight("A"), w4 = textwidth("Abc");
    settextstyle(SMALL_FONT, HORIZ_DIR, 8);
    // Height may be off by one from rounding, whereas width must double exactly.
    EXPECT_NEAR(textheight("A"), 2 * h4, 1);
    EXPECT_EQ(textwidth("Abc"), 2 * w4);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(0, 0, "O");
    Box b = inked();
    EXPECT_GE(b.bottom - b.top, 13);
}

TEST_F(Graphics, PutpixelCallsAreRecorded) {
    std::vector<int> seen;
    // The hook receives the colour as passed, 17, and not the 1 that its low four bits would show
    // on the screen.
    machine.onputpixel = [&](int x, int y, int c) { seen.insert(seen.end(), {x, y, c}); };
    putpixel(3, 4, 17);
    line(0, 0, 5, 0);  // drawing is not putpixel
    // The line lights six pixels but must leave the count at the one direct call.
    EXPECT_EQ(machine.putpixelcalls, 1);
    EXPECT_EQ(seen, (std::vector<int>{3, 4, 17}));
}

}  // namespace
