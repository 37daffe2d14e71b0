// The framebuffer instance.
#include "platform/screen.h"

namespace platform {

void Screen::clear() {
    for (auto& p : pixels) p.store(0, std::memory_order_relaxed);
    // The count goes up even when the pixels were already 0, marking every clear.
    changes.fetch_add(1, std::memory_order_relaxed);
}

Screen& screen() {
    static Screen s;
    return s;
}

}  // namespace platform
