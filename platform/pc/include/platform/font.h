// The small stroked font (font 2): each glyph is a few pen strokes on a pixel grid, drawn
// at size 4 one font unit per pixel. Covers ASCII 32-126, 127 (a small house) and the accented
// letters of code page 437 at their bytes.
#pragma once

#include <cstdint>

namespace platform {

/// Pen positions relative to the glyph's origin: x to the right of its left edge, y down from
/// the baseline (capitals reach up to -kFontCapHeight). A point with x == kPenUp lifts the pen.
struct FontPoint {
    std::int8_t x, y;
};
constexpr std::int8_t kPenUp = -128;

struct FontGlyph {
    std::uint8_t advance;  // distance to the next glyph's origin; 0 for a byte the font lacks
    std::uint16_t first;   // index into kFontPoints
    std::uint16_t count;
};

constexpr int kFontFirstChar = 32;
constexpr int kFontGlyphs = 224;  // 32..255

extern const int kFontAscent;   // rows above the baseline in a text cell
extern const int kFontDescent;  // rows below it
extern const FontGlyph kFontGlyphTable[kFontGlyphs];
extern const FontPoint kFontPoints[];

}  // namespace platform
