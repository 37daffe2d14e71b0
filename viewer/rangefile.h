// Range files: the four edges and the zoom level, 44 bytes, loaded at start-up from the
// command line and saved with F2 under the next free number.
#pragma once

#include <array>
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

// Whether the bytes of one edge (10) or of the zoom level (4) of a range file hold a value the
// viewer draws: no infinity, NaN or unnormal, an edge within +-kLargestEdge. Judged on the
// bits, before any arithmetic touches them: with the unit's traps on, even a comparison with
// a signalling NaN would stop the program.
bool usableedge(const unsigned char* bytes);
bool usablezoom(const unsigned char* bytes);

// The view's edges and zoom level as a range file holds them.
std::array<unsigned char, 44> rangebytes();
