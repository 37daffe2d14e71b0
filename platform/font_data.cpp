/*
 * Draws each listed glyph as the same closed box, 4 units wide and 6 high on the baseline, from
 * five shared points, advancing 6 to leave a gap.
 */
#include "platform/font.h"

namespace platform {

const int kFontAscent = 8;
const int kFontDescent = 2;

const FontPoint kFontPoints[] = {{0, 0}, {4, 0}, {4, -6}, {0, -6}, {0, 0}};

const FontGlyph kFontGlyphTable[kFontGlyphs] = {
#define G {6, 0, 5}
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,
    G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G, G,
#undef G
};

}  // namespace platform
