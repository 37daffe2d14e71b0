// quor: the interactive viewer. Sets up the platform (the SDL window and the terminal, the
// floating-point traps, the pointer), then runs the start-up and the endless drawing loop.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "buildinfo.h"
#include "platform/files.h"
#include "platform/sdl_backend.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "viewer/directories.h"
#include "viewer/options.h"
#include "viewer/startup.h"
#include "viewer/view.h"

int main(int argc, char** argv) {
    if (!platform::openstandarddescriptors()) {
        std::fprintf(stderr, "quor: cannot open /dev/null: %s\n", std::strerror(errno));
        return 3;
    }
    // Options are answered before anything starts: no display is asked for and no directory
    // is made.
    const Options options = parseoptions(argc, argv);
    if (!options.error.empty()) {
        // What was typed is shown, never acted on by the terminal.
        std::fprintf(stderr, "%s\n", platform::visiblename(options.error).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("quor " QUOR_VERSION);
        return 0;
    }
    if (options.pausems >= 0) viewpausems = static_cast<unsigned>(options.pausems);
    // The start-up sees the first operand as its one argument.
    std::string first = options.operands.empty() ? "" : options.operands.front();
    char* args[] = {argv[0], first.data(), nullptr};
    platform::installfatalhandlers();
    platform::enablefputraps();
    static platform::SdlBackend backend;
    platform::setbackend(&backend);
    startmouse();
    setprogdir();
    return quormain(options.operands.empty() ? 1 : 2, args);
}
