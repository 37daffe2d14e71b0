// The mouse driver, called with the register convention of the PC mouse interrupt:
// AX 0 reset (answers 0xFFFF and BX 3 with a pointer, 0 without), 1 show, 2 hide,
// 3 read (BX buttons, CX x, DX y, in pixels), 4 set position (CX, DX as signed numbers,
// limited to the screen). A call costs no system call and no lock: the state is kept here in
// atomics and fed by the back end.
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

/// What the back end feeds in and reads back.
struct PointerState {
    int x, y;      // position in the current mode's pixels
    int buttons;   // bit 0 left, 1 right, 2 middle
    bool visible;  // the driver's counter is at "shown"
};
PointerState pointerstate();
void pointermoved(int x, int y);  // the physical mouse, in the current mode's pixels
void pointerbuttons(int buttons);
/// Mode change or graphics start (initgraph and setgraphmode call it; so does function 0):
/// counter at -1, position at the centre of the current mode's screen. Buttons and the
/// physical pointer are left as they are.
void pointerreset();

}  // namespace platform
