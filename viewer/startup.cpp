// Start-up and the main loop.
#include "viewer/startup.h"

#include "platform/console.h"
#include "platform/graphics.h"
#include "support/mouse.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

// Takes an optional range file, stops with code 2 unless a VGA adapter offers its high mode, then
// prepares screen and mouse and draws pictures endlessly.
const char kVgaMessage[] =
    "\a\nGraphics error: Graphics hardware not detected\n"
    "QUOR requires a VGA adapter that supports\n"
    "640x480 resolution in 16 colors. Sorry.";

}  // namespace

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
    // Needs the mode initgraph has set; drawfractal sizes its picture from the result.
    measurescreen();

    // drawfractal returns only when a fresh picture is wanted.
    for (;;) drawfractal();
}
