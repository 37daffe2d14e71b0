// The mouse driver wrapper: shows, hides and moves the pointer, reads it in pixels or text
// cells, and takes it off the screen while something is drawn under it (visibility).
// Without a driver every operation is a no-op with neutral results.
#pragma once

#include <cstdint>

#include "support/intstack.h"

/// A click or a wheel step as the program takes it: where the pointer was, the buttons down and
/// the keyboard's shift byte at that moment (bit 0 right Shift, 1 left Shift, 2 Ctrl, 3 Alt).
/// With none waiting, the buttons held now (pressed 0), where the pointer is and the keys now.
struct MouseEvent {
    std::int16_t x = 0, y = 0;  // in the mode's units
    std::int16_t buttons = 0;   // bit 0 left, bit 1 right, bit 2 middle
    std::int16_t wheel = 0;     // steps, away from the user positive
    std::uint8_t shift = 0;
    std::int16_t pressed = 0;  // the buttons this click pressed: 0 for a wheel step or a hold
};

class Mouse {
  public:
    Mouse();
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    /// Resets the driver: 0xFFFF when there is one, 0 without.
    std::uint32_t reset();
    /// Whether a driver answered the reset at construction.
    int present();
    /// Reads the driver's position and buttons afresh.
    void refresh();
    /// 1: positions in text cells counted from 1; 2: in pixels.
    void setmode(std::int16_t m);
    void show();
    void hide();
    /// The position in the mode's units, read afresh.
    std::int16_t getx();
    std::int16_t gety();
    /// Bit 0 left, bit 1 right, bit 2 middle, read afresh; 0 without a driver.
    std::int16_t buttons();
    /// Wheel steps waiting to be taken, away from the user positive.
    std::int16_t wheel();
    /// The oldest click or wheel step not taken yet, each taken once. When none waits: the
    /// buttons held now at the pointer now, with the shift byte now. Nothing without a driver.
    MouseEvent takeevent();
    /// Moves the pointer, in the mode's units.
    void setpos(std::int16_t x, std::int16_t y);
    /// Saves the position on the stacks, and moves back to the last one saved.
    void pushpos();
    void poppos();
    /// 1: saves the position, hides the pointer and parks it off the screen; 2: takes the
    /// saved position back and shows the pointer there.
    void visibility(std::int16_t s);
    /// Whether the pointer lies in the rectangle (inclusive); always 0 when c is 0.
    int inregion(std::int16_t c, std::int16_t left, std::int16_t top, std::int16_t right,
                 std::int16_t bottom);

  private:
    std::int16_t inunits(std::int16_t pixel) const;  // a pixel position in the mode's units

    std::int16_t xpos = 0;
    std::int16_t ypos = 0;
    IntStack xstack;
    IntStack ystack;
    bool hasdriver = true;  // a driver answered the reset at construction
    std::int16_t held = 0;  // the buttons of the last driver read
    std::int16_t mode = 0;
    std::int16_t wheelmove = 0;  // the wheel steps of the last driver read
};

/// The program's one pointer. startmouse constructs it before start-up (resetting the
/// driver) and has the exit handlers destroy it; stopmouse destroys it at once (tests).
Mouse& mouse();
void startmouse();
void stopmouse();
