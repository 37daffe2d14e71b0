// Range files: the four edges and the zoom level, 44 bytes, loaded at start-up from the
// command line and saved with F2 under the next free number.
#pragma once

#include <string>
#include <vector>

#include "userfiles/viewsdir.h"

/// The view from the range file argv[1] names (a file name, with or without .QRG, or the
/// number of a saved view, then the name as typed from the start-up directory), or from a
/// picture quor-render wrote under such a name; the help
/// text for a help switch; a message and a wait for a key when no usable file is found, and
/// the built-in view stays.
void loadrange(char** argv);
/// F2: the view saved as the lowest free QUORnnnn.QRG in progdir (with picturetoo, the lowest
/// number free for both QUORnnnn.QRG and QUORnnnn.png), which the title then names; a failure
/// is told in the status strip. The number used, 0 when the save failed.
int saverange(bool picturetoo = false);
/// saverange of a number free for both names, then the picture of the view at the screen's size
/// beside it as QUORnnnn.png, the bytes quor-render writes for that view at that size; a
/// failure is told in the strip.
void savepicture();
/// The view's picture at the screen's size written to the new file name, never in place of
/// one that exists. False with the reason.
bool writepicturefile(const std::string& name, std::string* reason);

/// The names loadrange tries for an argument, in order (viewcandidates for the directory for
/// views and the start-up directory): the same as quor-render's.
std::vector<ViewCandidate> rangecandidates(const char* argument);

/// The file work of saverange: writes the view to the lowest free QUORnnnn.QRG in progdir
/// (with picturetoo, whose QUORnnnn.png is free as well: anything of either name takes the
/// number). Returns the number used, or 0 with the reason the user is shown in *reason.
int writerangefile(std::string* reason, bool picturetoo = false);
