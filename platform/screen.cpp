// The framebuffer instance and the VGA palette.
#include "platform/screen.h"

namespace platform {

// Indexed by colour number, each entry 0xRRGGBB: 6 is brown, 0xAA5500, not dark yellow.
const std::array<std::uint32_t, 16> kVgaPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

void Screen::clear() {
    for (auto& p : pixels) p.store(0, std::memory_order_relaxed);
    changes.fetch_add(1, std::memory_order_relaxed);
}

Screen& screen() {
    // Constructed on the first call, then the same instance for every caller.
    static Screen s;
    return s;
}

}  // namespace platform
