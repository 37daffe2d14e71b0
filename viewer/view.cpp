#include "viewer/view.h"

#include <cstring>

#include "platform/keybuffer.h"

// The built-in view is the four doubles -1.0, 1.2, 2.2 and -1.2 widened exactly: 1.2 as a
// double, not the extended value nearest to 1.2, so that saved files keep their old bytes.
constexpr double kDefaultXmin = -1.0;
constexpr double kDefaultYmax = 1.2;
constexpr double kDefaultXmax = 2.2;
constexpr double kDefaultYmin = -1.2;

const Range defaultrange = {kDefaultXmin, kDefaultYmax, kDefaultXmax, kDefaultYmin};

View view = {kDefaultXmin, kDefaultYmax, kDefaultXmax, kDefaultYmin, 0.0L, 0.0L};
float zoom = 2.0f;
float scrwidth = 0.0f;
float scrheight = 0.0f;
std::int16_t lastclickx = -1;
std::int16_t lastclicky = -1;
const std::atomic<std::uint8_t>* shiftstate = &platform::shiftbyte();
std::string startdir;
std::string progdir;

void resetviewstate() {
    view = {defaultrange.xmin, defaultrange.ymax, defaultrange.xmax, defaultrange.ymin, 0.0L, 0.0L};
    zoom = 2.0f;
    scrwidth = 0.0f;
    scrheight = 0.0f;
    lastclickx = -1;
    lastclicky = -1;
    shiftstate = &platform::shiftbyte();
    startdir.clear();
    progdir.clear();
}

// x87 extended reals are stored little-endian in their first ten bytes; the rest of the
// 16-byte long double is padding.
void extendedtobytes(long double v, unsigned char out[10]) {
    std::memcpy(out, &v, 10);
}

long double extendedfrombytes(const unsigned char in[10]) {
    long double v = 0.0L;
    std::memcpy(&v, in, 10);
    return v;
}
