// The console operations over the back end: the cursor and colours kept here, bytes and keys
// through the terminal in text mode and through the window's keyboard buffer in graphics mode.
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/codepage.h"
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

// One character cell, given as the UTF-8 bytes of its character.
void cell(Output& out, std::string_view character) {
    out.bytes(character);
    ++con.plaincolumn;
    if (++con.x > kColumns) {
        con.x = 1;
        linefeed();
        // A terminal's width and its wrapping differ from the PC's; put the cursor where ours is.
        if (out.terminal()) out.bytes("\r\n");
    }
}

void glyph(Output& out, unsigned char c) {
    std::string b;
    platform::appendutf8(b, platform::codepagechar(c));
    cell(out, b);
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

int cpututf8(std::string_view text) {
    Output out;
    out.colours();
    int characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        std::size_t length = 1;  // a character's continuation bytes go with it into its cell
        while (at + length < text.size() &&
               (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80)
            ++length;
        cell(out, text.substr(at, length));
        at += length;
    }
    return characters;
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
