// Range files: the four edges and the zoom level, 44 bytes, loaded at start-up from the
// command line and saved with F2 under the next free number.
#pragma once

#include <string>
#include <vector>

void loadrange(char** argv);
void saverange();

// The names loadrange tries for an argument, in order; a name too long for the 128-byte
// buffer it is formed in is left out rather than cut short.
std::vector<std::string> rangecandidates(const char* argument);

// The file work of saverange: writes the view to the lowest free QUORnnnn.QRG in progdir.
// Returns the number used, or 0 with the reason the user is shown in *reason.
int writerangefile(std::string* reason);
