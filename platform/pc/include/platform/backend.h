// The seam under the graphics, console and pointer operations: what a real machine
// provides. Two implementations: the SDL window plus the terminal (sdl_backend) for users,
// and an in-memory double with scripted input and a fake clock (tests/support) for tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

/// One entry of the keyboard buffer, as the PC kept it: a character code, or 0 and a scan code.
struct KeyStroke {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
};

class Backend {
  public:
    virtual ~Backend() = default;

    // Graphics. The framebuffer itself is shared code (screen.h); a back end only shows it.
    virtual bool hasdisplay() = 0;                 // can a real window be opened?
    virtual void opengraphics() = 0;               // show screen(); called by initgraph
    virtual void screenresized() = 0;              // setgraphmode changed screen()'s size
    virtual void closegraphics() = 0;              // closegraph / restorecrtmode
    virtual bool pointerpresent() = 0;             // does the mouse driver answer its reset?
    virtual void pointerwarped(int x, int y) = 0;  // the program moved a visible pointer
    /// The window's title (UTF-8), outside the emulated screen: kept for the window to come
    /// when none is open.
    virtual void windowtitle(std::string_view title) = 0;

    // The window's keyboard: the buffer lives in keybuffer.h, fed by the back end.
    /// Waits until a key is in the buffer, keeping everything else alive.
    virtual void waitforkey() = 0;
    virtual void polled() {}  // every kbhit call passes here (the test double's script hook)

    // Text mode: the terminal the program was started from.
    virtual void textwrite(std::string_view bytes) = 0;
    virtual bool textisterminal() = 0;  // escape sequences are understood
    virtual bool textkeywaiting() = 0;
    virtual int textreadkey() = 0;    // a key code, a scan code after 0, or -1 at end of input
    virtual void textkeysdone() = 0;  // no key is read for now: the terminal's own modes back

    // Time and sound.
    virtual void sleepms(unsigned ms) = 0;  // the window stays alive meanwhile
    virtual std::uint64_t nowms() = 0;
    virtual void bell() = 0;  // the beep of a bell character written in graphics mode

    /// The standard exit with exit handlers. The test double throws ProgramExit instead.
    [[noreturn]] virtual void exitprocess(int status) = 0;
};

struct ProgramExit {
    int status;
};

Backend& backend();
void setbackend(Backend* b);  // not owned; must outlive its use

}  // namespace platform
