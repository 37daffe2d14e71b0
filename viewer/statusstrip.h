// The status strip along the bottom of the graphics screen, one line of the small font high:
// the coordinate readout, the status line and a failed save's reason are shown there.
#pragma once

#include <string>

/// Blanks the strip and leaves the text settings for a line in it: the small font, centred
/// horizontally and standing on the bottom row.
void clearstatus();

/// One line in the strip, in white, drawn with the pointer hidden: the pointer is taken away,
/// the strip cleared, the line printed and the pointer shown again.
void printstatus(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// printstatus of a line (UTF-8, shown in the font's letters) that names something: when the
/// line is wider than the strip, the name in it is shortened in its middle as far as the line
/// needs to fit, and the rest is kept whole.
void printstatusname(const std::string& line, const std::string& name);
