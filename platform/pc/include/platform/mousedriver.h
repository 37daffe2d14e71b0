// The mouse driver, called with the register convention of the PC mouse interrupt:
// AX 0 reset (answers 0xFFFF and BX 3 with a pointer, 0 without), 1 show, 2 hide,
// 3 read (BL buttons, BH wheel steps as a signed byte, CX x, DX y, in pixels), 4 set position
// (CX, DX as signed numbers, limited to the screen), 5 take the oldest click or wheel step
// (below). A call costs no system call and, unless a click or a wheel step is waiting, no
// lock: the state is the pointer the back end feeds (pointer.h), which the program may also look
// at without a call (pointerstate).
//
// Clicks and wheel steps are events, queued as the back end sees them, each with the pointer's
// position and the keyboard's shift byte of its moment: the program, which only polls, takes
// each once (function 5), however short the click was and whatever the pointer and the keys did
// after it. Function 5 answers AL the buttons the click pressed (0 for a wheel step, or when
// nothing waits), AH the shift byte, BL the buttons down at that moment, BH the wheel steps, CX
// and DX the position; when nothing waits, the buttons held now, the position now and the shift
// byte now: a button held on is read as it is at each look, with the keys held at that moment.
// Function 3 reads the buttons held now and those of waiting clicks, and the waiting steps,
// taking nothing. A long sleep of the program (the pause after a view command) drops what
// waits: it was not looking.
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

#include "platform/pointer.h"

struct MouseRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

/// One call of the driver: the function in regs.ax, the answers in regs (see above).
void mousedriver(MouseRegs& regs);

namespace platform {

/// A sleep this long is not a rest between polls: what was clicked or turned during it is
/// dropped (the pause after a view command).
constexpr unsigned kNotLookingMs = 100;
/// The program slept for ms (delay): after a long sleep the waiting clicks and steps go.
void pointerslept(unsigned ms);
/// Mode change or graphics start (initgraph and setgraphmode call it; so does function 0):
/// counter at -1, position at the centre of the current mode's screen. Buttons and the
/// physical pointer are left as they are.
void pointerreset();

}  // namespace platform
