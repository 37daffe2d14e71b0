// The mouse driver, called with the register convention of the PC mouse interrupt:
// AX 0 reset (answers 0xFFFF and BX 3 with a pointer, 0 without), 1 show, 2 hide,
// 3 read (BL buttons, BH wheel steps as a signed byte, CX x, DX y, in pixels), 4 set position
// (CX, DX as signed numbers, limited to the screen). A call costs no system call and, unless
// a click or a wheel step is waiting, no lock: the state is kept here in atomics and fed by
// the back end.
//
// Clicks and wheel steps are latched, so that the program, which only polls, sees them: a
// button pressed since the last read reads as down even when it is already up again, and the
// wheel's steps add up. What is latched is reported by every read until kLatchReportMs after
// the first read that reported it (the program reads the driver several times for one
// decision), or until a new click or step comes, then dropped; a held button reads as it is.
// A long sleep of the program (the pause after a view command) drops what arrived meanwhile:
// it was not looking.
//
// Visibility is a counter, as on the PC: reset sets it to -1 (hidden), hide decrements it,
// show increments it up to 0, and the pointer shows at 0. So a hide after a hide needs two
// shows, and a show on a shown pointer changes nothing.
//
// The position follows the physical mouse (pointermoved). When the program moves a shown
// pointer (set position while shown, or a show at a place other than where the physical mouse
// was last seen), the back end's pointerwarped moves the system pointer there. A pointer that
// is hidden, moved and put back where it was before being shown again does not warp.
#pragma once

#include <cstdint>

struct MouseRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

/// One call of the driver: the function in regs.ax, the answers in regs (see above).
void mousedriver(MouseRegs& regs);

namespace platform {

/// How long a latched press reads as down once reported, unless a new click replaces it.
constexpr unsigned kLatchReportMs = 250;
/// A sleep this long is not a rest between polls: what was clicked or turned during it is
/// dropped (the pause after a view command).
constexpr unsigned kNotLookingMs = 100;

/// What the back end feeds in and reads back.
struct PointerState {
    int x, y;      // position in the current mode's pixels
    int buttons;   // bit 0 left, 1 right, 2 middle: held, or latched
    bool visible;  // the driver's counter is at "shown"
    int wheel;     // latched steps, away from the user positive
};
/// Looks without reading the driver: starts no report.
PointerState pointerstate();
void pointermoved(int x, int y);  // the physical mouse, in the current mode's pixels
void pointerbuttons(int buttons);
/// Wheel steps, away from the user positive, toward negative.
void pointerwheel(int steps);
/// The program slept for ms (delay): after a long sleep the latched clicks and steps go.
void pointerslept(unsigned ms);
/// Drops the latched clicks and steps.
void pointerforget();
/// Mode change or graphics start (initgraph and setgraphmode call it; so does function 0):
/// counter at -1, position at the centre of the current mode's screen. Buttons and the
/// physical pointer are left as they are.
void pointerreset();

}  // namespace platform
