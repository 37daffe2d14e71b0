// The mouse driver wrapper: shows, hides and moves the pointer, reads it in pixels or text
// cells, and takes it off the screen while something is drawn under it (visibility).
// Without a driver every operation is a no-op with neutral results.
#pragma once

#include <cstdint>

#include "support/intstack.h"

class Mouse {
public:
    Mouse();
    ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    std::uint32_t reset();
    int present();
    void refresh();
    void setmode(std::int16_t m);
    void show();
    void hide();
    std::int16_t getx();
    std::int16_t gety();
    std::int16_t buttons();
    std::int16_t wheel();  // steps since the driver's latch was dropped, away positive
    void setpos(std::int16_t x, std::int16_t y);
    void pushpos();
    void poppos();
    void visibility(std::int16_t s);
    int inregion(std::int16_t c, std::int16_t left, std::int16_t top, std::int16_t right,
                 std::int16_t bottom);

private:
    std::int16_t xpos = 0;
    std::int16_t ypos = 0;
    IntStack xstack;
    IntStack ystack;
    std::int16_t status = 0;
    std::int16_t mode = 0;
    std::int16_t wheelmove = 0;  // the wheel steps of the last driver read
};

// The program's one pointer. startmouse constructs it before start-up (resetting the
// driver) and has the exit handlers destroy it; stopmouse destroys it at once (tests).
Mouse& mouse();
void startmouse();
void stopmouse();
