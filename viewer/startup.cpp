#include "viewer/startup.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "buildinfo.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "textout/textout.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

const char kVgaMessage[] =
    "\a\nGraphics error: Graphics hardware not detected\n"
    "QUOR requires a VGA adapter that supports\n"
    "640x480 resolution in 16 colors. Sorry.";

// Code page 437: 0xFE is the small filled square.
const char kHelpText[] =
    "\n"
    "QUOR v1.3 \xFE By Elmar Quisto\n"
    "VGA Mandelbrot fractal viewer\n"
    "\n"
    "  Key/Mouse Operation   Description\n"
    "  -------------------   -----------\n"
    "   LClick                Zooms in by a factor of 2\n"
    "   Ctrl+LClick           Zooms in by a factor of 8\n"
    "   Ctrl+Shift+LClick     Zooms in by a factor of 16\n"
    "   Alt+LClick            Zooms out by a factor of 1/2\n"
    "   Ctrl+RClick           Recenters the drawing on the given point\n"
    "   RCLick                Prints the current mouse coordinates\n"
    "   [F2]                  Saves the current range settings in a file whose\n"
    "                           name is in the form \"QUORnnnn.QRG\", where nnnn\n"
    "                           represents a number from 0001 to 9999. To load\n"
    "                           the file later, type QUOR followed by the file\n"
    "                           number, as in \"QUOR 23\" to load QUOR0023.QRG.\n"
    "   [F5]                  Switches to low VGA mode,    640x200x16\n"
    "   [F6]                  Switches to medium VGA mode, 640x350x16\n"
    "   [F7]                  Switches to high VGA mode,   640x480x16 (default)\n"
    "   [F10]                 Restores the original range and zoom settings\n"
    "   [Tab]                 Prints the current range and zoom settings at the\n"
    "                           bottom of the screen";

const char kGoodbye[] =
    "^m0101^cf1                    Thanks for using ^ce1QUOR^cf1 by Elmar Quisto!"
    "                     \n\n";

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
    scrwidth = static_cast<float>(static_cast<std::int16_t>(getmaxx() + 1));
    scrheight = static_cast<float>(static_cast<std::int16_t>(getmaxy() + 1));

    for (;;) drawfractal();
}

void quitprogram(int code) {
    platform::changedir(startdir);
    mouse().hide();
    cleardevice();
    closegraph();
    restorecrtmode();
    textmode(C80);
    mprintf(kGoodbye);
    platform::backend().exitprocess(code);
    std::abort();  // no back end returns from its exit
}

void showhelp() {
    clrscr();
    conputs(kHelpText);
    platform::backend().exitprocess(1);
    std::abort();
}
