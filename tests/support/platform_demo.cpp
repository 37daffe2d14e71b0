// A small program on the platform layer, for the real-window test and for looking at the
// window: draws a test card in a graphics mode, shows the pointer, and reports on standard
// output every key code, pointer position, button state and shift byte it sees.
// Usage: platform_demo [MODE]. Keys: 0 1 2 change mode, h hides and s shows the pointer,
// m puts it in the middle, b rings the bell, Esc ends.
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/sdl_backend.h"
#include "platform/system.h"

namespace {

void report(const char* format, int a, int b = 0) {
    std::printf(format, a, b);
    std::fflush(stdout);
}

int mouse(int function, int x = 0, int y = 0) {
    MouseRegs regs;
    regs.ax = static_cast<std::uint16_t>(function);
    regs.cx = static_cast<std::uint16_t>(x);
    regs.dx = static_cast<std::uint16_t>(y);
    mousedriver(regs);
    return regs.ax;
}

// Sixteen colour stripes across the top quarter, two large blocks below, a frame, lines and
// text: every colour and every shape is at a place the window test can compute.
void drawcard(int mode) {
    setgraphmode(mode);
    const int h = getmaxy() + 1;
    for (int colour = 0; colour < 16; ++colour) {
        setfillstyle(SOLID_FILL, colour);
        bar(colour * 40, 0, colour * 40 + 39, h / 4 - 1);
    }
    setfillstyle(SOLID_FILL, 12);
    bar(40, h / 2, 199, h * 3 / 4);
    setfillstyle(SOLID_FILL, 9);
    bar(440, h / 2, 599, h * 3 / 4);
    // One-pixel rows and columns, to judge how evenly the window scales them.
    for (int y = h / 2; y <= h * 3 / 4; y += 2) {
        for (int x = 240; x < 320; ++x) putpixel(x, y, 15);
    }
    for (int x = 320; x < 400; x += 2) {
        for (int y = h / 2; y <= h * 3 / 4; ++y) putpixel(x, y, 15);
    }
    setcolor(14);
    rectangle(0, 0, 639, h - 1);
    setcolor(10);
    setlinestyle(DOTTED_LINE, 0, THICK_WIDTH);
    line(20, h - 20, 619, h * 3 / 4 + 10);
    setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
    setcolor(11);
    line(20, h * 3 / 4 + 10, 619, h - 20);
    setcolor(63);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
    char title[64];
    std::snprintf(title, sizeof title, "QUOR platform demo: mode %d, 640 x %d", mode, h);
    outtextxy(320, h * 3 / 8, title);
    mouse(1);
    report("ready %d %d\n", mode, h);
}

}  // namespace

int main(int argc, char** argv) {
    platform::installfatalhandlers();
    platform::enablefputraps();
    static platform::SdlBackend backend;
    platform::setbackend(&backend);

    int driver = 0;
    int mode = 0;
    detectgraph(&driver, &mode);
    if (driver != VGA) {
        std::puts("no display");
        return 2;
    }
    initgraph(&driver, &mode, "");
    report("mouse %d\n", mouse(0) == 0xFFFF ? 1 : 0);
    drawcard(argc > 1 ? std::atoi(argv[1]) : VGAHI);

    MouseRegs last{};
    int lastshift = -1;
    for (;;) {
        while (kbhit() != 0) {
            const int key = getch();
            if (key == 0) {
                report("key 0 %d\n", getch());
                continue;
            }
            report("key %d\n", key);
            switch (key) {
                case 27:
                    closegraph();
                    std::puts("bye");
                    return 0;
                case '0':
                case '1':
                case '2':
                    drawcard(key - '0');
                    break;
                case 'h':
                    mouse(2);
                    break;
                case 's':
                    mouse(1);
                    break;
                case 'm':
                    mouse(4, 320, (getmaxy() + 1) / 2);
                    break;
                case 'b':
                    conputc(7);
                    break;
            }
        }
        MouseRegs now;
        now.ax = 3;
        mousedriver(now);
        if (now.cx != last.cx || now.dx != last.dx) report("pointer %d %d\n", now.cx, now.dx);
        if (now.bx != last.bx) report("buttons %d\n", now.bx);
        last = now;
        // Clicks and wheel turns wait in the driver until taken, and read as pressed till then.
        for (;;) {
            MouseRegs taken;
            taken.ax = 5;
            mousedriver(taken);
            if ((taken.ax & 0xFF) == 0 && (taken.bx >> 8) == 0) break;
            std::printf("click %d at %d %d, shift %d, wheel %d\n", taken.ax & 0xFF, taken.cx,
                        taken.dx, taken.ax >> 8, static_cast<std::int8_t>(taken.bx >> 8));
            std::fflush(stdout);
        }
        const int shift = platform::shiftbyte().load();
        if (shift != lastshift) report("shift %d\n", shift);
        lastshift = shift;
        delay(10);
    }
}
