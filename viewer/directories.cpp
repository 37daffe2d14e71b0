// The start-up directory and the directory for views, by the rules of userfiles/viewsdir.h.
#include "viewer/directories.h"

#include <cstdio>

#include "buildinfo.h"
#include "platform/system.h"
#include "userfiles/viewsdir.h"
#include "viewer/view.h"

void setprogdir() {
    setprogdir(platform::executabledir(), QUOR_INSTALL_BINDIR);
}

// Linux has no drives: the start-up directory and the program's directory are absolute
// paths, and the program's directory is where the running executable lives, or the per-user
// one. A copy of its own that cannot enter its directory goes on in the current one, as after
// any failed change of directory. When the per-user one cannot be had, the program says so and
// goes on without a directory for views: F2 then saves nothing anywhere.
void setprogdir(const std::string& programdir, const std::string& installdir) {
    startdir = platform::currentdir();
    viewsdirproblem = {};
    viewsdirpending = false;
    const ViewsPlace place = viewsplace(programdir, installdir);
    progdir = place.dir;
    viewsinuserdir = place.peruser;
    if (!place.peruser) {
        platform::changedir(progdir);
        progdir = platform::currentdir();
        return;
    }
    if (place.dir.empty()) {
        viewsdirproblem.reason = place.why;
    } else if (viewsdirstate(place.dir) == ViewsDirState::absent) {
        // A directory that is not there yet is made by the first save, so that a run that
        // saves nothing leaves nothing behind; meanwhile the program stays where it started.
        viewsdirpending = true;
        return;
    } else if (std::string reason; !enterviewsdir(place.dir, reason)) {
        viewsdirproblem = {place.dir, reason};
    }
    if (!viewsdirproblem.reason.empty()) {
        std::fprintf(stderr, "quor: %s\n", viewsdirproblemline().c_str());
        progdir.clear();
        return;
    }
    progdir = platform::currentdir();
}

// A directory that cannot be made now may be made later (a disk with room again, a file in
// the way removed): it stays pending, and every save tries again.
bool makeviewsdir() {
    if (!viewsdirpending) return !progdir.empty();
    if (std::string reason; !enterviewsdir(progdir, reason)) {
        viewsdirproblem = {progdir, reason};
        return false;
    }
    viewsdirpending = false;
    viewsdirproblem = {};
    progdir = platform::currentdir();
    return true;
}
