// quor: the interactive viewer. Sets up the platform (the SDL window and the terminal, the
// floating-point traps, the pointer), then runs the start-up and the endless drawing loop.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "buildinfo.h"
#include "platform/sdl_backend.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "viewer/startup.h"

int main(int argc, char** argv) {
    if (!platform::openstandarddescriptors()) {
        std::fprintf(stderr, "quor: cannot open /dev/null: %s\n", std::strerror(errno));
        return 3;
    }
    // Not a range file name: answered before anything starts.
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("quor " QUOR_VERSION);
        return 0;
    }
    platform::installfatalhandlers();
    platform::enablefputraps();
    static platform::SdlBackend backend;
    platform::setbackend(&backend);
    startmouse();
    setprogdir();
    return quormain(argc, argv);
}
