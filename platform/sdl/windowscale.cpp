// The window's scales, from the desktop, the window's output and the mode's height.
#include "platform/windowscale.h"

#include <algorithm>
#include <cmath>

#include "platform/screen.h"

namespace platform {

int openingscale(int desktopwidth, int desktopheight) {
    return std::max(1, std::min(desktopwidth / kLogicalWidth,
                                (desktopheight - kTitleBarAllowance) / kLogicalHeight));
}

PictureScale picturescale(int outwidth, int outheight, int height, int maxtexture) {
    const double scale = std::min(static_cast<double>(outwidth) / kLogicalWidth,
                                  static_cast<double>(outheight) / kLogicalHeight);
    const int limit = std::min(maxtexture, kScaledLimit);
    // Less than a millionth over a whole number is that number: an enlargement that lands on
    // the window's size is not taken one further for the rounding of the division.
    PictureScale s;
    s.factorx = std::clamp(static_cast<int>(std::ceil(scale * kLogicalWidth / kScreenWidth - 1e-6)),
                           1, limit / kScreenWidth);
    s.factory = std::clamp(static_cast<int>(std::ceil(scale * kLogicalHeight / height - 1e-6)), 1,
                           limit / height);
    s.smooth = scale != std::floor(scale) || kLogicalHeight % height != 0;
    return s;
}

int moderow(int logicaly, int height) {
    return (2 * std::clamp(logicaly, 0, kLogicalHeight - 1) + 1) * height / (2 * kLogicalHeight);
}

float logicalmiddle(int y, int height) {
    return (static_cast<float>(y) + 0.5F) * kLogicalHeight / static_cast<float>(height);
}

int logicaltop(int y, int height) {
    return y * kLogicalHeight / height;
}

}  // namespace platform
