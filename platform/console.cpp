// The console operations over the back end: the cursor and colours kept here, bytes and keys
// through the terminal in text mode and through the window's keyboard buffer in graphics mode.
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"

namespace {

using platform::backend;

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kNormalAttribute = 7;

// What the program believes about the text screen. The real terminal's size and starting
// position are unknown, so moves within the current row use a column-only sequence.
struct Console {
    int x = 1, y = 1;
    int attribute = kNormalAttribute;
    int shown = kNormalAttribute;  // attribute the terminal is drawing in (7: its own default)
    int plaincolumn = 1;           // column reached on a plain stream, for moves written as spaces
    int pendingscan = -1;          // window keys: the scan code after a 0
};
Console con;

// Code page 437 as Unicode: the glyphs the PC showed for every byte.
constexpr char16_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendutf8(std::string& out, char16_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The VGA's colour order (blue first) against ANSI's (red first).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string sgr(int attribute) {
    // The normal attribute is the terminal's own default colours, whatever its theme.
    if (attribute == kNormalAttribute) return "\x1b[0m";
    const int fg = (attribute & 8 ? 90 : 30) + kAnsiColour[attribute & 7];
    const int bg = 40 + kAnsiColour[(attribute >> 4) & 7];
    return "\x1b[0;" + std::to_string(fg) + ';' + std::to_string(bg) +
           (attribute & 0x80 ? ";5m" : "m");
}

// Collects the bytes of one console call and hands them to the back end in one write.
class Output {
  public:
    Output() : terminal_(backend().textisterminal()) {}
    ~Output() { flush(); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool terminal() const { return terminal_; }
    void bytes(std::string_view b) { out_ += b; }
    void flush() {
        if (!out_.empty()) backend().textwrite(out_);
        out_.clear();
    }
    void colours() {
        if (terminal_ && con.shown != con.attribute) {
            out_ += sgr(con.attribute);
            con.shown = con.attribute;
        }
    }

  private:
    bool terminal_;
    std::string out_;
};

void linefeed() {
    if (con.y < kRows) ++con.y;  // at the bottom the screen scrolls
}

void bell(Output& out) {
    if (platform::screen().active) {
        out.flush();
        backend().bell();
    } else {
        out.bytes("\a");
    }
}

void glyph(Output& out, unsigned char c) {
    std::string b;
    appendutf8(b, kCp437[c]);
    out.bytes(b);
    ++con.plaincolumn;
    if (++con.x > kColumns) {
        con.x = 1;
        linefeed();
        // A terminal's width and its wrapping differ from the PC's; put the cursor where ours is.
        if (out.terminal()) out.bytes("\r\n");
    }
}

void backspace(Output& out) {
    if (con.x > 1) --con.x;
    if (con.plaincolumn > 1) --con.plaincolumn;
    out.bytes("\b");
}

void carriagereturn(Output& out) {
    con.x = 1;
    con.plaincolumn = 1;
    out.bytes("\r");
}

// The control characters both paths treat alike; false for any other character.
bool sharedcontrol(Output& out, unsigned char c) {
    switch (c) {
        case 7:
            bell(out);
            return true;
        case 8:
            backspace(out);
            return true;
        case 13:
            carriagereturn(out);
            return true;
        default:
            return false;
    }
}

// putch and cprintf: the direct-video path, where a line feed only moves down a row.
void consolechar(Output& out, unsigned char c) {
    if (sharedcontrol(out, c)) return;
    switch (c) {
        case 10:
            linefeed();
            con.plaincolumn = 1;
            // With output post-processing a terminal turns \n into \r\n; index keeps the column.
            out.bytes(out.terminal() && con.x != 1 ? "\x1b"
                                                     "D"
                                                   : "\n");
            return;
        default:
            out.colours();
            glyph(out, c);
            return;
    }
}

// Standard output: a line end starts the next line at column 1.
void streamchar(Output& out, unsigned char c) {
    if (sharedcontrol(out, c)) return;
    switch (c) {
        case 10:
            con.x = 1;
            con.plaincolumn = 1;
            linefeed();
            out.bytes(out.terminal() ? "\r\n" : "\n");
            return;
        case 9: {
            const int next = (con.x - 1) / 8 * 8 + 9;
            con.plaincolumn += next - con.x;
            con.x = next > kColumns ? kColumns : next;
            out.bytes("\t");
            return;
        }
        default:
            glyph(out, c);
            return;
    }
}

std::string format(const char* fmt, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    std::string text;
    if (n < 0) {
        va_end(again);
        return text;
    }
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(n));
    } else {
        text.resize(static_cast<std::size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, fmt, again);
    }
    va_end(again);
    return text;
}

// Writes text a byte at a time through one of the two paths; the number of bytes.
int writetext(const std::string& text, void (*put)(Output&, unsigned char)) {
    Output out;
    for (const char c : text) put(out, static_cast<unsigned char>(c));
    return static_cast<int>(text.size());
}

}  // namespace

int kbhit() {
    if (con.pendingscan >= 0) return 1;
    if (platform::screen().active) {
        backend().polled();
        return platform::keybufferempty() ? 0 : 1;
    }
    return backend().textkeywaiting() ? 1 : 0;
}

int getch() {
    if (con.pendingscan >= 0) {
        const int scan = con.pendingscan;
        con.pendingscan = -1;
        return scan;
    }
    if (!platform::screen().active) return backend().textreadkey();
    while (platform::keybufferempty()) backend().waitforkey();
    const platform::KeyStroke key = platform::keybufferpop();
    if (key.ascii == 0) {
        con.pendingscan = key.scan;
        return 0;
    }
    return key.ascii;
}

void textkeysdone() {
    backend().textkeysdone();
}

void delay(unsigned ms) {
    backend().sleepms(ms);
    platform::pointerslept(ms);
}

void clrscr() {
    Output out;
    if (out.terminal()) {
        out.colours();  // the cleared screen takes the current background
        out.bytes("\x1b[2J\x1b[H");
    }
    con.x = 1;
    con.y = 1;
}

void textmode(int) {
    con.attribute = kNormalAttribute;
    clrscr();
}

void gotoxy(int x, int y) {
    if (x < 1 || x > kColumns || y < 1 || y > kRows) return;
    Output out;
    if (out.terminal()) {
        if (y == con.y) {
            out.bytes("\x1b[" + std::to_string(x) + "G");
        } else {
            out.bytes("\x1b[" + std::to_string(y) + ';' + std::to_string(x) + "H");
        }
    } else if (y == con.y && x > con.plaincolumn) {
        out.bytes(std::string(static_cast<std::size_t>(x - con.plaincolumn), ' '));
        con.plaincolumn = x;
    }
    con.x = x;
    con.y = y;
}

int wherex() {
    return con.x;
}
int wherey() {
    return con.y;
}

void gettextinfo(text_info* info) {
    *info = text_info{1,
                      1,
                      kColumns,
                      kRows,
                      static_cast<unsigned char>(con.attribute),
                      kNormalAttribute,
                      C80,
                      kRows,
                      kColumns,
                      static_cast<unsigned char>(con.x),
                      static_cast<unsigned char>(con.y)};
}

void textattr(int attribute) {
    con.attribute = attribute & 0xFF;
}

int putch(int c) {
    Output out;
    consolechar(out, static_cast<unsigned char>(c));
    return c & 0xFF;
}

int cprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = format(fmt, args);
    va_end(args);
    return writetext(text, consolechar);
}

int conputs(const char* text) {
    Output out;
    for (const char* p = text; *p != '\0'; ++p) streamchar(out, static_cast<unsigned char>(*p));
    streamchar(out, '\n');
    return 0;
}

int conprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = format(fmt, args);
    va_end(args);
    return writetext(text, streamchar);
}

int conputc(int c) {
    Output out;
    streamchar(out, static_cast<unsigned char>(c));
    return c & 0xFF;
}

void resetconsole() {
    con = Console{};
}
