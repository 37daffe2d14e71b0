// The terminal the program was started from: output to standard output, keys from standard
// input in raw mode while the program reads them, decoded into the PC's key codes, and the modes
// put back on every way out.
#pragma once

#include <string_view>

namespace platform {

void terminalwrite(std::string_view bytes);  // to standard output, unbuffered
bool terminalisatty();                       // standard output is a terminal
bool terminalkeywaiting();                   // a key can be read now; false once input ended
int terminalreadkey();  // a character, 0 then a scan code on the next call, -1 at end of input
/// Back to the terminal's own modes until the next look for a key: raw only while the program
/// reads keys, so that a stop (Ctrl+Z), a kill -9 or a crash afterwards leaves it as it was.
void terminalkeysdone();

}  // namespace platform
