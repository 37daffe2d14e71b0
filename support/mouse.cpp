// The mouse wrapper over the driver calls, and the program's one global pointer.
#include "support/mouse.h"

#include <cstdlib>
#include <new>

#include "platform/mousedriver.h"

namespace {

// A fresh register record per call: nothing relies on registers surviving between calls.
MouseRegs calldriver(std::uint16_t function, std::int16_t cx = 0, std::int16_t dx = 0) {
    MouseRegs regs;
    regs.ax = function;
    regs.cx = static_cast<std::uint16_t>(cx);
    regs.dx = static_cast<std::uint16_t>(dx);
    mousedriver(regs);
    return regs;
}

// The driver's signed byte of wheel steps.
std::int16_t wheelsteps(std::uint16_t bx) {
    const int steps = (bx >> 8) & 0xFF;
    return static_cast<std::int16_t>(steps < 128 ? steps : steps - 256);
}

}  // namespace

Mouse::Mouse() {
    if (reset() == 0) {
        hasdriver = false;
        xpos = 0;
        ypos = 0;
    }
    setmode(1);
    refresh();
}

Mouse::~Mouse() {
    if (present()) {
        setpos(1, 1);
        hide();
        reset();
    }
}

std::uint32_t Mouse::reset() {
    return calldriver(0).ax;
}

int Mouse::present() {
    return hasdriver ? 1 : 0;
}

void Mouse::refresh() {
    if (!present()) return;
    const MouseRegs regs = calldriver(3);
    xpos = static_cast<std::int16_t>(regs.cx);
    ypos = static_cast<std::int16_t>(regs.dx);
    held = static_cast<std::int16_t>(regs.bx & 0xFF);
    wheelmove = wheelsteps(regs.bx);
}

void Mouse::setmode(std::int16_t m) {
    mode = m;
    // Re-sending the position in the new units snaps it to its cell in text mode.
    const std::int16_t y = gety();
    const std::int16_t x = getx();
    setpos(x, y);
}

void Mouse::show() {
    if (present()) calldriver(1);
}

void Mouse::hide() {
    if (present()) calldriver(2);
}

std::int16_t Mouse::inunits(std::int16_t pixel) const {
    return mode == 1 ? static_cast<std::int16_t>(pixel / 8 + 1) : pixel;
}

std::int16_t Mouse::getx() {
    refresh();
    return inunits(xpos);
}

std::int16_t Mouse::gety() {
    refresh();
    return inunits(ypos);
}

std::int16_t Mouse::buttons() {
    refresh();
    return present() ? held : std::int16_t{0};
}

std::int16_t Mouse::wheel() {
    refresh();
    return present() ? wheelmove : std::int16_t{0};
}

MouseEvent Mouse::takeevent() {
    if (!present()) return {getx(), gety(), 0, 0, 0, 0};
    const MouseRegs regs = calldriver(5);
    MouseEvent e;
    e.x = inunits(static_cast<std::int16_t>(regs.cx));
    e.y = inunits(static_cast<std::int16_t>(regs.dx));
    e.buttons = static_cast<std::int16_t>(regs.bx & 0xFF);
    e.wheel = wheelsteps(regs.bx);
    e.shift = static_cast<std::uint8_t>(regs.ax >> 8);
    e.pressed = static_cast<std::int16_t>(regs.ax & 0xFF);
    return e;
}

void Mouse::setpos(std::int16_t x, std::int16_t y) {
    if (!present()) return;
    if (mode == 1) {
        x = static_cast<std::int16_t>(x * 8 - 8);
        y = static_cast<std::int16_t>(y * 8 - 8);
    }
    calldriver(4, x, y);
}

void Mouse::pushpos() {
    xstack.push(getx());
    ystack.push(gety());
}

void Mouse::poppos() {
    const std::int16_t x = xstack.pop();
    const std::int16_t y = ystack.pop();
    setpos(x, y);
}

void Mouse::visibility(std::int16_t s) {
    if (!present()) return;
    if (s == 1) {
        pushpos();
        hide();
        // Far beyond the screen: the driver pins it to the bottom-right corner of its range.
        if (mode == 1) {
            setpos(256, 80);
        } else {
            setpos(2048, 1536);
        }
    } else {
        poppos();
        show();
    }
}

int Mouse::inregion(std::int16_t c, std::int16_t left, std::int16_t top, std::int16_t right,
                    std::int16_t bottom) {
    if (c == 0) return 0;
    return left <= getx() && getx() <= right && top <= gety() && gety() <= bottom;
}

namespace {

// Static storage that is never destroyed behind our back: the pointer lives exactly from
// startmouse to stopmouse (or the exit handlers), whatever else is torn down at exit.
alignas(Mouse) unsigned char storage[sizeof(Mouse)];
Mouse* instance = nullptr;

void stopatexit() {
    stopmouse();
}

}  // namespace

void startmouse() {
    static bool handlerregistered = false;
    if (instance != nullptr) return;
    instance = new (storage) Mouse;
    if (!handlerregistered) {
        std::atexit(stopatexit);
        handlerregistered = true;
    }
}

void stopmouse() {
    if (instance == nullptr) return;
    Mouse* gone = instance;
    instance = nullptr;
    gone->~Mouse();
}

Mouse& mouse() {
    if (instance == nullptr) startmouse();
    return *instance;
}
