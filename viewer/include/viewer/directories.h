// The viewer's directories: the one it started from, and the one it keeps saved views in
// (progdir), found at start-up and, when it is the per-user one not made yet, made by the
// first save.
#pragma once

#include <string>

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
