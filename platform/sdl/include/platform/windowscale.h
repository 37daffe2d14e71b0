// How the window shows the framebuffer: every mode fills the picture of a 4:3 monitor, 640x480
// logical pixels, which the renderer fits into the window with its shape kept. The arithmetic
// alone, free of SDL, so that it is tested without a window.
#pragma once

namespace platform {

/// The picture as a 4:3 monitor showed every mode.
constexpr int kLogicalWidth = 640;
constexpr int kLogicalHeight = 480;
/// Room for the window's frame beside the picture when the window opens.
constexpr int kTitleBarAllowance = 40;
/// The enlarged picture's longest side, whatever the window's size (a window can be made
/// 16000 pixels wide): at most some 30 MB, and beyond it the smoothing enlarges it further.
constexpr int kScaledLimit = 3072;

/// The window's size when it opens, in pictures: the largest whole multiple of the picture
/// that fits the desktop (its usable part) with room for a title bar, and at least 1.
int openingscale(int desktopwidth, int desktopheight);

/// How a window (not full screen) of outwidth x outheight pixels shows the framebuffer's 640 x
/// height. Whole-number scales stay crisp; otherwise each pixel is first enlarged by whole
/// numbers (sharp) to cover the window, and only that is smoothed down to it: 200 lines become
/// 480 evenly. No side of the enlargement passes the renderer's largest texture or
/// kScaledLimit.
struct PictureScale {
    int factorx = 1;  // the framebuffer enlarged by these whole numbers before smoothing
    int factory = 1;
    /// Drawn straight from the framebuffer (a renderer that cannot draw into a texture):
    /// whether it must be smoothed, the scale from mode to window not being whole.
    bool smooth = false;
};
PictureScale picturescale(int outwidth, int outheight, int height, int maxtexture);

/// The mode's row under a logical row: the line it mostly shows, the one under its middle.
int moderow(int logicaly, int height);
/// The logical row at the middle of a mode's row (where the system's pointer is put).
float logicalmiddle(int y, int height);
/// The logical row where a mode's row begins (where the arrow is drawn).
int logicaltop(int y, int height);

}  // namespace platform
