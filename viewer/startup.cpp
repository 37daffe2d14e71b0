// Start-up and the main loop.
#include "viewer/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "buildinfo.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

const char kVgaMessage[] =
    "\a\nGraphics error: Graphics hardware not detected\n"
    "QUOR requires a VGA adapter that supports\n"
    "640x480 resolution in 16 colors. Sorry.";

}  // namespace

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
    progdir = programdir;
    viewsdirproblem = {};
    viewsdirpending = false;
    viewsinuserdir = false;
    std::error_code error;
    const std::filesystem::path installed = std::filesystem::weakly_canonical(installdir, error);
    if (!viewsperuser(progdir, error ? installdir : installed.string(),
                      platform::writabledir(progdir))) {
        platform::changedir(progdir);
        progdir = platform::currentdir();
        return;
    }
    viewsinuserdir = true;
    const std::string home = homedirectory();
    const std::string dir =
        userviewdir(std::getenv("XDG_DATA_HOME"), home.empty() ? nullptr : home.c_str());
    if (dir.empty()) {
        viewsdirproblem.reason = home.empty() ? "no home directory" : "HOME is no absolute path";
    } else {
        // A directory that is not there yet is made by the first save, so that a run that
        // saves nothing leaves nothing behind; meanwhile the program stays where it started.
        if (viewsdirstate(dir) == ViewsDirState::absent) {
            progdir = dir;
            viewsdirpending = true;
            return;
        }
        if (!platform::makedirectories(dir, 0700) || !platform::changedir(dir)) {
            const int failure = errno;
            viewsdirproblem = {dir, std::strerror(failure)};
        }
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
    if (!platform::makedirectories(progdir, 0700) || !platform::changedir(progdir)) {
        const int failure = errno;
        viewsdirproblem = {progdir, std::strerror(failure)};
        return false;
    }
    viewsdirpending = false;
    viewsdirproblem = {};
    progdir = platform::currentdir();
    return true;
}

int quormain(int argc, char** argv) {
    if (argc > 1) loadrange(argv);

    registerbgidriver(builtinvgadriver);
    int driver = 0;
    int mode = 0;
    detectgraph(&driver, &mode);
    if (driver != VGA || mode < VGAHI) {
        conputs(kVgaMessage);
        return 2;
    }
    registerbgifont(builtinsmallfont);
    initgraph(&driver, &mode, "");

    mouse().setmode(2);
    mouse().visibility(1);
    measurescreen();

    for (;;) drawfractal();
}
