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

bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable) {
    return exedir == installdir || !writable;
}

std::string userviewdir(const char* xdgdatahome, const char* home) {
    if (xdgdatahome != nullptr && xdgdatahome[0] == '/') return std::string(xdgdatahome) + "/quor";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/quor";
    return {};
}

void setprogdir() {
    setprogdir(QUOR_INSTALL_BINDIR);
}

// Linux has no drives: the start-up directory and the program's directory are absolute
// paths, and the program's directory is where the running executable lives, or the per-user
// one. When that cannot be made, the program says so and goes on in the current directory,
// as after any failed change of directory.
void setprogdir(const std::string& installdir) {
    startdir = platform::currentdir();
    progdir = platform::executabledir();
    std::error_code error;
    const std::filesystem::path installed = std::filesystem::weakly_canonical(installdir, error);
    if (viewsperuser(progdir, error ? installdir : installed.string(),
                     platform::writabledir(progdir))) {
        progdir = userviewdir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
        if (progdir.empty()) {
            std::fputs("quor: no directory for saved views: HOME is no absolute path\n", stderr);
        } else if (!platform::makedirectories(progdir, 0700)) {
            std::fprintf(stderr, "quor: cannot create %s for saved views: %s\n", progdir.c_str(),
                         std::strerror(errno));
        }
    }
    if (!progdir.empty()) platform::changedir(progdir);
    progdir = platform::currentdir();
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
