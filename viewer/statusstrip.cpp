// Clearing the status strip and printing a line in it.
#include "statusstrip.h"

#include <cstdarg>

#include "platform/files.h"
#include "platform/graphics.h"
#include "support/mouse.h"
#include "textout/textout.h"

namespace {

// White in the colour values of the 64-colour adapters; the 16-colour modes show its low four
// bits, 15.
constexpr int kWhite = 63;

// The strip's text: the small font, centred horizontally, standing on the bottom row.
void striptext() {
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
}

}  // namespace

void clearstatus() {
    striptext();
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

void printstatusname(const std::string& line, const std::string& name) {
    striptext();
    const int room = getmaxx() + 1;
    const std::size_t at = line.find(name);
    std::string shown = platform::fonttext(line);
    if (!name.empty() && at != std::string::npos && textwidth(shown.c_str()) > room) {
        const std::string before = line.substr(0, at);
        const std::string after = line.substr(at + name.size());
        auto withname = [&](std::size_t most) {
            return platform::fonttext(before + platform::shortenedname(name, most) + after);
        };
        // The most characters of the name that fit: the width grows with them.
        std::size_t fits = 0;
        std::size_t over = name.size();
        while (over - fits > 1) {
            const std::size_t most = fits + (over - fits) / 2;
            if (textwidth(withname(most).c_str()) <= room) {
                fits = most;
            } else {
                over = most;
            }
        }
        shown = withname(fits);
    }
    printstatus("%s", shown.c_str());
}
