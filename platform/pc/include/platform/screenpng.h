// The screen written as a 4-bit indexed PNG in the VGA palette, in the current mode's size: what
// the reference pictures of the window tests and the font sheet are made of.
#pragma once

#include <string>

namespace platform {

/// Writes the framebuffer to path. False when the file cannot be written.
bool writescreenpng(const std::string& path);

}  // namespace platform
