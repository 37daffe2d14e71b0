// Draws one picture on the in-memory platform and writes it as a PNG, with a digest of its
// pixels on standard output: the reference the real-window test compares a screenshot with,
// and a way to look at a view without a display.
//
//   viewer_snapshot OUT.png [MODE [RANGEFILE [THREADS]]]   MODE 0, 1 or 2 (640x200/350/480)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/viewfile.h"
#include "platform/graphics.h"
#include "platform/screen.h"
#include "platform/screenpng.h"
#include "support/mouse.h"
#include "tests/support/drawing_machine.h"
#include "tests/support/memory_backend.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

bool loadfile(const char* path) {
    RangeRecord record{};
    std::string error;
    if (!readviewfile(path, record, error)) return false;
    setview(record);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: viewer_snapshot OUT.png [MODE [RANGEFILE [THREADS]]]\n");
        return 2;
    }
    const char* outpath = argv[1];
    const int mode = argc > 2 ? std::atoi(argv[2]) : VGAHI;
    // The picture is written at its bell, when it is complete; the mode's key then ends the
    // drawing call.
    DrawingMachine machine;
    std::uint64_t digest = 14695981039346656037ull;  // FNV-1a over the palette indices
    machine.oncomplete = [&] {
        if (!platform::writescreenpng(outpath)) {
            std::fprintf(stderr, "viewer_snapshot: cannot write %s\n", outpath);
            std::exit(1);
        }
        for (int y = 0; y <= getmaxy(); ++y) {
            for (int x = 0; x <= getmaxx(); ++x) {
                digest = (digest ^ platform::screen().at(x, y)) * 1099511628211ull;
            }
        }
    };
    resetviewstate();
    if (argc > 3 && std::strcmp(argv[3], "-") != 0 && !loadfile(argv[3])) {
        std::fprintf(stderr, "viewer_snapshot: cannot read the range file %s\n", argv[3]);
        return 1;
    }
    if (argc > 4) setrenderthreads(std::atoi(argv[4]));

    int driver = VGA, graphmode = VGAHI;
    initgraph(&driver, &graphmode, "");
    if (mode != VGAHI) setgraphmode(mode);
    startmouse();
    mouse().setmode(2);
    mouse().visibility(1);
    measurescreen();
    drawfractal();

    std::printf("%016llx\n", static_cast<unsigned long long>(digest));
    stopmouse();
    return 0;
}
