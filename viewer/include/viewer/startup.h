// The program's spine: the directories at start-up, then the range file, the graphics check
// and the endless drawing loop.
#pragma once

#include <string>

#include "userfiles/viewsdir.h"

/// Records the start-up directory in startdir, makes the program's own directory current and
/// records it in progdir. The installed copy, and one whose directory cannot be written, keeps
/// its views per user instead: that directory takes the program directory's place (made by
/// the first save when it is not there yet); when it cannot be had, progdir is empty and
/// viewsdirproblem says why.
void setprogdir();
/// The same for a program that lives in programdir (absolute, without links, as
/// platform::executabledir gives it) and is the installed copy when that is installdir: what
/// start-up does for a copy anywhere, without moving the running program there.
void setprogdir(const std::string& programdir, const std::string& installdir);
/// Makes the per-user directory for views that start-up found missing, and makes it current.
/// False, with viewsdirproblem saying why, when there is none to be had: it stays pending, and
/// the next call tries again.
bool makeviewsdir();

/// The program after the platform is set up: a range file named by argv[1], the graphics
/// check (2 when there is no display), then drawfractal for ever.
int quormain(int argc, char** argv);
