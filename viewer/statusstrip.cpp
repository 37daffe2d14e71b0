// Clearing the status strip and printing a line in it.
#include "viewer/statusstrip.h"

#include <cstdarg>

#include "platform/graphics.h"
#include "support/mouse.h"
#include "textout/textout.h"

namespace {

// White in the colour values of the 64-colour adapters; the 16-colour modes show its low four
// bits, 15.
constexpr int kWhite = 63;

}  // namespace

void clearstatus() {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
    setfillstyle(SOLID_FILL, 0);
    bar(0, getmaxy() - textheight("A"), getmaxx(), getmaxy());
}

void printstatus(const char* format, ...) {
    mouse().visibility(1);
    clearstatus();
    va_list args;
    va_start(args, format);
    vgprintf(kWhite, getmaxx() / 2, getmaxy(), format, args);
    va_end(args);
    mouse().visibility(2);
}
