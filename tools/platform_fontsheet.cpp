// Draws every glyph of the small font and a few sample lines on the test double and writes
// the screen as a PNG, to look at the font as the viewer shows it.
#include <cstdio>
#include <string>

#include "platform/graphics.h"
#include "platform/screenpng.h"
#include "tests/support/memory_backend.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: platform_fontsheet OUTPUT.png\n", stderr);
        return 1;
    }
    platform::MemoryBackend machine;
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    std::string all;
    for (int c = 32; c < 256; ++c) {
        const char one[2] = {static_cast<char>(c), '\0'};
        if (c == 32 || textwidth(one) > 0) all += one[0];  // the bytes the font has
    }
    int y = 4;
    for (std::size_t i = 0; i < all.size(); i += 32) {
        outtextxy(4, y, all.substr(i, 32).c_str());
        y += textheight("A") + 4;
    }
    const char* samples[] = {
        "The quick brown fox jumps over the lazy dog. 0123456789",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG! (%Lg) [a-z] {x|y}",
        "Sphinx of black quartz, judge my vow: @#$&*+-=/\\<>?_^~`'\"",
        "(-1 + 1.2i)   (0.6 + 0i)   (2.195 - 1.195i)",
    };
    y += 8;
    for (const char* s : samples) {
        outtextxy(4, y, s);
        y += textheight("A") + 4;
    }
    setcolor(14);
    outtextxy(4, y + 8,
              "X-Min: -0.74364389   Y-Min: 0.13182591i   \x7fX: 1.2345678e-10   "
              "\x7fY: 9.2592593e-11i   Zoom: 1099511627776X");
    setcolor(63);
    setfillstyle(SOLID_FILL, 1);
    bar(0, getmaxy() - textheight("A"), getmaxx(), getmaxy());
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
    outtextxy(getmaxx() / 2, getmaxy(),
              "X-Min: -1   Y-Min: -1.2i   \x7fX: 3.2   \x7fY: 2.4i   Zoom: 1X");
    return platform::writescreenpng(argv[1]) ? 0 : 1;
}
