// The graphics operations on the shared framebuffer: modes, pixels, styled lines, filled bars
// and the small stroked font.
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/codepage.h"
#include "platform/font.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"

struct BuiltinDriver {
    int number;
};
struct BuiltinFont {
    int number;
};
const BuiltinDriver builtinvgadriver{VGA};
const BuiltinFont builtinsmallfont{SMALL_FONT};

namespace platform {

namespace {

using i64 = long long;

struct DrawingState {
    int colour = 15;
    int linestyle = SOLID_LINE;
    std::uint16_t pattern = 0xFFFF;
    int thickness = NORM_WIDTH;
    int fillpattern = SOLID_FILL;
    int fillcolour = 15;
    int font = 0;
    int direction = HORIZ_DIR;
    int charsize = 1;
    int hjustify = LEFT_TEXT;
    int vjustify = TOP_TEXT;
};

DrawingState state;
PutPixelHook putpixelhook = nullptr;
TextHook texthook = nullptr;

bool onscreen(i64 x, i64 y) {
    const Screen& s = screen();
    return x >= 0 && y >= 0 && x < s.width && y < s.height;
}

void plot(i64 x, i64 y, int colour) {
    if (onscreen(x, y)) screen().set(static_cast<int>(x), static_cast<int>(y), colour);
}

// Smallest and largest step t in [0, n] at which a + dir * t lies within [lo, hi].
bool steprange(i64 a, int dir, i64 lo, i64 hi, i64 n, i64& tlo, i64& thi) {
    i64 from = dir > 0 ? lo - a : a - hi;
    i64 to = dir > 0 ? hi - a : a - lo;
    tlo = std::max<i64>(tlo, from);
    thi = std::min<i64>(thi, to);
    return tlo <= thi && tlo <= n && thi >= 0;
}

// A line from (x1, y1) to (x2, y2). Step t along the major axis (t = 0 at the first end)
// puts the minor coordinate at the nearest whole pixel to t * m / n, halves rounded away from
// the start, and draws the pixel when bit 15 - (t + phase) % 16 of the pattern is set. Thick
// lines add the pixels on either side across the major axis. Only the steps that can reach
// the screen are visited, so far-off ends cost nothing.
void strokeline(i64 x1, i64 y1, i64 x2, i64 y2, std::uint16_t pattern, int thickness, int colour,
                i64 phase) {
    const Screen& s = screen();
    const i64 dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    const int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    const bool xmajor = dx >= dy;
    const i64 n = xmajor ? dx : dy, m = xmajor ? dy : dx;
    const i64 a1 = xmajor ? x1 : y1, b1 = xmajor ? y1 : x1;
    const int sa = xmajor ? sx : sy, sb = xmajor ? sy : sx;
    const i64 alimit = (xmajor ? s.width : s.height) - 1;
    const i64 blimit = (xmajor ? s.height : s.width) - 1;
    const int half = thickness >= 3 ? 1 : 0;

    i64 tlo = 0, thi = n;
    if (!steprange(a1, sa, 0, alimit, n, tlo, thi)) return;
    if (m > 0) {
        // The minor offset grows by m / n per step: bound the steps by it, one step loose.
        long double lo = -half - 1, hi = blimit + half + 1;
        long double from = sb > 0 ? lo - b1 : b1 - hi;
        long double to = sb > 0 ? hi - b1 : b1 - lo;
        long double ratio = static_cast<long double>(n) / m;
        long double first = std::clamp<long double>(std::floor(from * ratio) - 1, -1, n + 1);
        long double last = std::clamp<long double>(std::ceil(to * ratio) + 1, -1, n + 1);
        tlo = std::max<i64>(tlo, static_cast<i64>(first));
        thi = std::min<i64>(thi, static_cast<i64>(last));
    } else if (b1 < -half || b1 > blimit + half) {
        return;
    }
    tlo = std::max<i64>(tlo, 0);
    thi = std::min<i64>(thi, n);
    if (tlo > thi) return;

    // minor(t) = floor((2 t m + n) / 2n), kept as a quotient and remainder.
    const i64 twon = 2 * std::max<i64>(n, 1);
    __int128 num = static_cast<__int128>(2) * tlo * m + n;
    i64 minor = static_cast<i64>(num / twon);
    i64 rem = static_cast<i64>(num % twon);
    for (i64 t = tlo; t <= thi; ++t) {
        i64 bit = 15 - ((t + phase) % 16 + 16) % 16;
        if (pattern >> bit & 1) {
            i64 a = a1 + sa * t, b = b1 + sb * minor;
            for (int k = -half; k <= half; ++k) {
                if (xmajor) {
                    plot(a, b + k, colour);
                } else {
                    plot(b + k, a, colour);
                }
            }
        }
        rem += 2 * m;
        if (rem >= twon) {
            rem -= twon;
            ++minor;
        }
    }
}

int drawcolour() {
    return state.colour & 15;
}

// Font units to pixels at the current size: size 4 of the stroked font is one to one, and
// the default font's sizes are four times as large (size 1 matches the PC's 8-pixel font).
int textscale() {
    int size = state.charsize <= 0 ? 4 : state.charsize;
    return state.font == 0 ? 4 * size : size;
}
int scaled(int v) {
    int num = v * textscale();
    return num >= 0 ? (num + 2) / 4 : -((-num + 1) / 4);
}

const FontGlyph* glyphfor(unsigned char c) {
    if (c < kFontFirstChar || c >= kFontFirstChar + kFontGlyphs) return nullptr;
    const FontGlyph* g = &kFontGlyphTable[c - kFontFirstChar];
    return g->advance != 0 ? g : nullptr;
}

}  // namespace

void resetdrawingstate() {
    state = DrawingState{};
}

void setputpixelhook(PutPixelHook hook) {
    putpixelhook = hook;
}

void settexthook(TextHook hook) {
    texthook = hook;
}

std::string fonttext(std::string_view utf8) {
    std::string bytes;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t u = 0;
        const std::size_t length = utf8char(utf8, at, &u);
        at += length != 0 ? length : 1;
        const unsigned char byte = u < 0x7F ? static_cast<unsigned char>(u) : codepagebyte(u);
        bytes += length != 0 && glyphfor(byte) != nullptr ? static_cast<char>(byte) : '?';
    }
    return bytes;
}

}  // namespace platform

using namespace platform;

int registerbgidriver(const BuiltinDriver& driver) {
    return driver.number;
}
int registerbgifont(const BuiltinFont& font) {
    return font.number;
}

void detectgraph(int* driver, int* mode) {
    bool vga = backend().hasdisplay();
    if (driver != nullptr) *driver = vga ? VGA : -2;
    if (mode != nullptr) *mode = vga ? VGAHI : 0;
}

static void startmode(int mode) {
    Screen& s = screen();
    s.width = kScreenWidth;
    s.height = mode == VGALO ? 200 : mode == VGAMED ? 350 : 480;
    s.clear();
    resetdrawingstate();
    pointerreset();
}

void initgraph(int* driver, int* mode, const char*) {
    int wanted = VGAHI;
    if (driver != nullptr && *driver == 0) detectgraph(driver, mode);
    if (driver != nullptr && *driver != VGA) return;
    if (mode != nullptr && *mode >= VGALO && *mode <= VGAHI) wanted = *mode;
    startmode(wanted);
    screen().active = true;
    backend().opengraphics();
}

void setgraphmode(int mode) {
    if (mode < VGALO || mode > VGAHI) return;
    startmode(mode);
    if (screen().active) {
        backend().screenresized();
    } else {
        screen().active = true;
        backend().opengraphics();
    }
}

void restorecrtmode() {
    if (!screen().active) return;
    screen().active = false;
    backend().closegraphics();
}

void closegraph() {
    restorecrtmode();
}

int getmaxx() {
    return screen().width - 1;
}
int getmaxy() {
    return screen().height - 1;
}

void cleardevice() {
    screen().clear();
}

void putpixel(int x, int y, int colour) {
    plot(x, y, colour);
    if (putpixelhook != nullptr) putpixelhook(x, y, colour);
}

int getpixel(int x, int y) {
    return onscreen(x, y) ? screen().at(x, y) : 0;
}

void setcolor(int colour) {
    state.colour = colour;
}
int getcolor() {
    return state.colour;
}

void setlinestyle(int style, unsigned pattern, int thickness) {
    static constexpr std::uint16_t kPatterns[] = {0xFFFF, 0xCCCC, 0xFC78, 0xF8F8};
    if (style >= 0 && style <= 3) {
        state.pattern = kPatterns[style];
    } else if (style == 4) {
        state.pattern = static_cast<std::uint16_t>(pattern);
    } else {
        return;
    }
    state.linestyle = style;
    state.thickness = thickness == THICK_WIDTH ? THICK_WIDTH : NORM_WIDTH;
}

void line(int x1, int y1, int x2, int y2) {
    strokeline(x1, y1, x2, y2, state.pattern, state.thickness, drawcolour(), 0);
}

void rectangle(int left, int top, int right, int bottom) {
    i64 l = std::min(left, right), r = std::max(left, right);
    i64 t = std::min(top, bottom), b = std::max(top, bottom);
    // Thick horizontal edges reach over the vertical ones, so the corners are square.
    int half = state.thickness >= 3 ? 1 : 0;
    int c = drawcolour();
    strokeline(l - half, t, r + half, t, state.pattern, state.thickness, c, -half);
    strokeline(l - half, b, r + half, b, state.pattern, state.thickness, c, -half);
    strokeline(l, t, l, b, state.pattern, state.thickness, c, 0);
    strokeline(r, t, r, b, state.pattern, state.thickness, c, 0);
}

void setfillstyle(int pattern, int colour) {
    state.fillpattern = pattern;
    state.fillcolour = colour;
}

void bar(int left, int top, int right, int bottom) {
    Screen& s = screen();
    int l = std::max(std::min(left, right), 0), r = std::min(std::max(left, right), s.width - 1);
    int t = std::max(std::min(top, bottom), 0), b = std::min(std::max(top, bottom), s.height - 1);
    // Pattern 0 fills with the background; every other pattern is drawn solid.
    int c = state.fillpattern == 0 ? 0 : state.fillcolour & 15;
    for (int y = t; y <= b; ++y) {
        for (int x = l; x <= r; ++x) s.set(x, y, c);
    }
}

void settextstyle(int font, int direction, int size) {
    state.font = font;
    state.direction = direction;
    state.charsize = size;
}

void settextjustify(int horizontal, int vertical) {
    state.hjustify = horizontal;
    state.vjustify = vertical;
}

int textheight(const char*) {
    return scaled(kFontAscent) + scaled(kFontDescent) + 1;
}

int textwidth(const char* text) {
    int width = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (const FontGlyph* g = glyphfor(static_cast<unsigned char>(*p)))
            width += scaled(g->advance);
    }
    return width;
}

void outtextxy(int x, int y, const char* text) {
    if (text == nullptr) return;
    if (texthook != nullptr) texthook(text);
    // Offsets of the first glyph's origin (left end of the baseline) from (x, y).
    i64 ox = 0, oy = 0;
    int width = textwidth(text);
    if (state.hjustify == CENTER_TEXT) ox = -(width / 2);
    if (state.hjustify == RIGHT_TEXT) ox = -width;
    int ascent = scaled(kFontAscent), descent = scaled(kFontDescent);
    if (state.vjustify == BOTTOM_TEXT) oy = -descent;
    if (state.vjustify == 1) oy = ascent - (ascent + descent + 1) / 2;
    if (state.vjustify == TOP_TEXT) oy = ascent;
    const bool vertical = state.direction != HORIZ_DIR;
    auto place = [&](i64 dx, i64 dy, i64& px, i64& py) {
        // Vertical text is the horizontal layout turned a quarter to the left about (x, y).
        px = x + (vertical ? dy : dx);
        py = y + (vertical ? -dx : dy);
    };
    int c = drawcolour();
    for (const char* p = text; *p != '\0'; ++p) {
        const FontGlyph* g = glyphfor(static_cast<unsigned char>(*p));
        if (g == nullptr) continue;
        bool pendown = false;
        i64 lastx = 0, lasty = 0;
        for (int i = 0; i < g->count; ++i) {
            FontPoint fp = kFontPoints[g->first + i];
            if (fp.x == kPenUp) {
                pendown = false;
                continue;
            }
            i64 px, py;
            place(ox + scaled(fp.x), oy + scaled(fp.y), px, py);
            if (pendown) {
                strokeline(lastx, lasty, px, py, 0xFFFF, NORM_WIDTH, c, 0);
            } else {
                plot(px, py, c);
            }
            lastx = px;
            lasty = py;
            pendown = true;
        }
        ox += scaled(g->advance);
    }
}
