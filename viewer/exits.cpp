// The goodbye and the help text, and the exits that follow them.
#include "exits.h"

#include <cstdlib>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "textout/textout.h"
#include "viewer/view.h"

namespace {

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

// Goes to mprintf as its format string, so a literal ^ or % added here would be read as markup or
// as a conversion instead of being printed.
const char kGoodbye[] =
    "^m0101^cf1                    Thanks for using ^ce1QUOR^cf1 by Elmar Quisto!"
    "                     \n\n";

}  // namespace

// Leaves in a fixed order: the graphics screen is cleared and closed before text mode is set, and
// only then is the banner printed, since it is meant for the text screen.
void quitprogram(int code) {
    // Start-up made another directory current, so this goes back to the one recorded in startdir.
    platform::changedir(startdir);
    mouse().hide();
    cleardevice();
    closegraph();
    restorecrtmode();
    // Sets 80-column colour text whatever mode restorecrtmode brought back.
    textmode(C80);
    mprintf(kGoodbye);
    platform::backend().exitprocess(code);
    std::abort();  // no back end returns from its exit
}

// Runs from loadrange when argv[1] is a help switch, and does none of quitprogram's graphics
// teardown or directory change.
void showhelp() {
    clrscr();
    conputs(kHelpText);
    platform::backend().exitprocess(1);
    // Returning from a [[noreturn]] function is undefined behaviour, and loadrange relies on not
    // coming back: it would go on to look for a view named after the switch.
    std::abort();
}
