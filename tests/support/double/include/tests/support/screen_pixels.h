// The test double's screen copied out, row by row in the current mode's size, so that tests
// can compare one picture with another.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen.h"

inline std::vector<std::uint8_t> screenpixels() {
    const platform::Screen& s = platform::screen();
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) pixels.push_back(s.at(x, y));
    return pixels;
}
