// mprintf, vmprintf and gprintf on arbitrary text: colour and cursor codes of any kind, cut
// short anywhere, texts longer than the buffers, any bytes for the stroked font, any position
// and text settings, and the viewer's own formats with any values the x87 unit can produce.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "tests/support/memory_backend.h"
#include "textout/textout.h"

namespace {

// The formats the viewer passes: the status line, the readout and the not-found message.
constexpr char kStatusFormat[] =
    "X-Min: %.8Lg   Y-Min: %.8Lgi   \x7F"
    "X: %.8Lg   \x7F"
    "Y: %.8Lgi   Zoom: %.*lfX";
constexpr char kReadoutFormat[] = "(%Lg %c %Lgi)";
constexpr char kNotFound[] =
    "\a\nFile error: Could not find '%s'\n"
    "Using default ranges and magnification:\n"
    "  X-Min = %1.2f^m25..Y-Min = %1.2fi\n"
    "  X-Max = %1.2f^m25..Y-Max = %1.2fi\n"
    "  Zoom  = 1X\n";

// Builds the va_list that vmprintf needs, so that its count can be compared with mprintf's for the
// same text.
int callvmprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int n = vmprintf(fmt, args);
    va_end(args);
    return n;
}

// Made on the first call and kept for the whole process, because the graphics mode is opened on it
// once. Its state therefore carries over from input to input, and the target sets the mode, text
// style and justification anew each time.
platform::MemoryBackend& machine() {
    static platform::MemoryBackend* m = [] {
        auto* b = new platform::MemoryBackend;
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        return b;
    }();
    return *m;
}

void checkcursor() {
    if (wherex() < 1 || wherex() > 80 || wherey() < 1 || wherey() > 25)
        fuzz::failed("the cursor left the console window");
}

long double extended(fuzz::Bytes& in) {
    unsigned char b[10];
    in.take(b, sizeof b);
    return fuzz::canonicalextended(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::MemoryBackend& m = machine();
    // Stays on to the end of the input, so the reals below are made canonical and quiet first:
    // printing a signalling NaN would trap without any error in the text code.
    const fuzz::ProgramTraps traps;
    fuzz::Bytes in(data, size);

    const std::uint8_t flags = in.byte();
    m.terminal = (flags & 1) != 0;
    m.textoutput.clear();
    // Without this flag the console starts as the previous input left it, so codes also run from
    // other cursor positions.
    if (flags & 2) resetconsole();
    setgraphmode(in.below(3));
    settextstyle(SMALL_FONT, (flags & 4) ? 1 : HORIZ_DIR, 1 + in.below(10));
    settextjustify(in.below(3), in.below(3));
    const int colour = in.byte();
    // Taken as signed, so 0xFFFF is -1 and text may start off any side of the screen.
    const int x = static_cast<std::int16_t>(in.word());
    const int y = static_cast<std::int16_t>(in.word());
    const long double a = extended(in);
    const long double b = extended(in);
    unsigned char magnificationbytes[8];
    in.take(magnificationbytes, sizeof magnificationbytes);
    const double magnification = fuzz::quietdouble(magnificationbytes);
    // Up to 255 decimals: with a magnification near 1e308, whose whole part has 309 digits, the
    // zoom alone passes 500 characters.
    const int decimals = in.byte();
    const char sign = static_cast<char>(in.byte());
    const int digit = static_cast<std::int8_t>(in.byte());
    const std::string text = in.rest();
    const char* t = text.c_str();
    // The input may hold NULs, and %s stops at the first, so counts are held against this length
    // and not text.size().
    const std::size_t length = std::strlen(t);

    const int printed = mprintf("%s", t);
    if (printed < 0 || static_cast<std::size_t>(printed) > length)
        fuzz::failed("mprintf counted more characters than it was given");
    checkcursor();
    // The first print may have moved the cursor, so the count must not depend on where the text
    // starts.
    if (callvmprintf("%s", t) != printed) fuzz::failed("vmprintf and mprintf disagree");
    checkcursor();
    mprintf(kNotFound, t, -1.0, -1.2, 2.2, 1.2);
    checkcursor();

    const int drawn = gprintf(colour, x, y, "%s", t);
    if (drawn < 0 || drawn > 256 || std::strlen(m.lasttext.c_str()) != static_cast<size_t>(drawn))
        fuzz::failed("gprintf's count is not the text it kept");
    // Together with the length check above, this makes the kept text an exact prefix of the input:
    // long text may be cut at 256 characters but not altered.
    if (std::strncmp(m.lasttext.c_str(), t, static_cast<std::size_t>(drawn)) != 0)
        fuzz::failed("gprintf kept another text");
    // The sign goes in as its own character, any byte at all, so the second part is passed without
    // one.
    gprintf(63, x, y, kReadoutFormat, a, sign, std::fabs(b));
    gprintf(63, x, y, kStatusFormat, a, b, a, b, decimals, magnification);
    if (std::strlen(m.lasttext.c_str()) > 256) fuzz::failed("gprintf's buffer overflowed");

    // Called for -128 to 127, though only 0 to 15 have a result to check.
    const char h = hexdigit(digit);
    if (digit >= 0 && digit <= 15 && h != "0123456789ABCDEF"[digit])
        fuzz::failed("hexdigit gave the wrong digit");
    return 0;
}
