// The mouse driver, called with the register convention of the PC mouse interrupt:
// AX 0 reset (answers 0xFFFF with a pointer, 0 without), 1 show, 2 hide (a counter),
// 3 read (BX buttons, CX x, DX y, in pixels), 4 set position (CX, DX; limited to the screen).
// A call costs no system call: the state is kept here and fed by the back end.
#pragma once

#include <cstdint>

struct MouseRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

void mousedriver(MouseRegs& regs);

namespace platform {

// What the back end feeds in and reads back.
struct PointerState {
    int x, y;          // position in the current mode's pixels
    int buttons;       // bit 0 left, 1 right, 2 middle
    bool visible;      // the driver's counter is at "shown"
};
PointerState pointerstate();
void pointermoved(int x, int y);    // the physical mouse, in the current mode's pixels
void pointerbuttons(int buttons);
void pointerreset();                // mode change or graphics start: hidden, centred

}  // namespace platform
