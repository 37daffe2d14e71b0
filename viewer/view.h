// The viewer's state, shared by every part of the program: the rectangle of the plane on
// the screen, the zoom level, the screen size, the last readout position and the built-in
// default view. All plane values are x87 80-bit extended reals (long double).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

static_assert(sizeof(long double) >= 10 && __LDBL_MANT_DIG__ == 64,
              "the plane needs the x87 80-bit extended format");

struct View {
    long double xmin, ymax, xmax, ymin;
    long double xstep, ystep;
};

struct Range {  // the four edges, in file order
    long double xmin, ymax, xmax, ymin;
};

// The largest edge magnitude a view may have: range files beyond it are refused, and the
// commands take no view past it, so the first squarings of a picture stay in range.
constexpr long double kLargestEdge = 1e300L;

extern View view;
extern float zoom;
extern float scrwidth;
extern float scrheight;
extern std::int16_t lastclickx;
extern std::int16_t lastclicky;
extern const std::atomic<std::uint8_t>* shiftstate;  // bit 0 right Shift, 1 left, 2 Ctrl, 3 Alt
extern const Range defaultrange;
extern std::string startdir;
extern std::string progdir;

// Back to the values at program load (for tests that run the program more than once).
void resetviewstate();

// The 10 bytes of an extended real in file order, and back.
void extendedtobytes(long double v, unsigned char out[10]);
long double extendedfrombytes(const unsigned char in[10]);
