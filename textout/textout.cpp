// The markup printer and the graphics text printer, each formatting into its own fixed buffer.
#include "textout/textout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "support/predicates.h"

namespace {

// Each routine owns its buffer; every call overwrites it.
char mprintfbuffer[2561];
char vmprintfbuffer[2561];
char vgprintfbuffer[257];

// Formats once; a longer text is cut at the buffer's size. Returns the characters kept.
template <std::size_t N>
int format(char (&buffer)[N], const char* fmt, va_list args) {
    const int produced = std::vsnprintf(buffer, N, fmt, args);
    if (produced < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return produced < static_cast<int>(N) ? produced : static_cast<int>(N) - 1;
}

int upper(char c) {
    return std::toupper(static_cast<unsigned char>(c));
}

// A colour character's value 0-15, or -1 for '.' (keep the current one), or -2 when invalid.
int colourdigit(char c) {
    const int u = upper(c);
    if (inrange(u, '0', '9')) return u - '0';
    if (inrange(u, 'A', 'F')) return u - 'A' + 10;
    if (u == '.') return -1;
    return -2;
}

void colourcode(char fchar, char bchar) {
    text_info* info = new (std::nothrow) text_info;
    if (info == nullptr) {
        cprintf("\a\nOut of memory in mprintf()!\n");
        platform::fatalstop();
    }
    gettextinfo(info);
    const int current = info->attribute;
    delete info;

    const int b = colourdigit(bchar);
    if (b == -2) return;
    // A foreground that is neither a digit nor '.' keeps the current one.
    const int f = colourdigit(fchar);
    const int low = f >= 0 ? f : current & 0x0F;
    const int high = b >= 0 ? b << 4 : current & 0xF0;
    textattr(high | low);
}

// A two-character cursor pair: ".." keeps the current value, anything else is read like
// atoi (leading blanks and a sign, stops at the first non-digit, no digits give 0).
int cursorpair(const char* pair, int current) {
    if (pair[0] == '.' && pair[1] == '.') return current;
    const char text[3] = {pair[0], pair[1], '\0'};
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

int printmarkup(const char* text) {
    int count = 0;
    const char* p = text;
    while (*p != '\0') {
        if (*p == '\n') putch('\r');
        if (*p != '^') {
            putch(static_cast<unsigned char>(*p));
            ++count;
            ++p;
            continue;
        }
        // A code cut short by the end of the text is not a code; the tests of p[2]... stop at
        // the terminating NUL, so nothing past it is read.
        const int kind = upper(p[1]);
        if (kind == 'C' && p[2] != '\0' && p[3] != '\0') {
            colourcode(p[2], p[3]);
            p += 4;
            continue;
        }
        if (kind == 'M' && p[2] != '\0' && p[3] != '\0' && p[4] != '\0' && p[5] != '\0') {
            const int row = cursorpair(p + 4, wherey());
            const int column = cursorpair(p + 2, wherex());
            gotoxy(column, row);
            p += 6;
            continue;
        }
        cprintf("^");
        ++count;
        ++p;
    }
    return count;
}

}  // namespace

int mprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    format(mprintfbuffer, fmt, args);
    va_end(args);
    return printmarkup(mprintfbuffer);
}

int vmprintf(const char* fmt, va_list args) {
    format(vmprintfbuffer, fmt, args);
    return printmarkup(vmprintfbuffer);
}

int gprintf(int colour, int x, int y, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int count = vgprintf(colour, x, y, fmt, args);
    va_end(args);
    return count;
}

// The count is of the characters kept in the buffer, so a cut text reports 256.
int vgprintf(int colour, int x, int y, const char* fmt, va_list args) {
    const int count = format(vgprintfbuffer, fmt, args);
    setcolor(colour);
    outtextxy(x, y, vgprintfbuffer);
    return count;
}

char hexdigit(int v) {
    return static_cast<char>(inrange(v, 0, 9) ? 48 + v : 55 + v);
}
