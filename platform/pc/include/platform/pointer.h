// The pointer between the back end and the mouse driver, as the keyboard buffer is for keys:
// the back end feeds in the physical mouse (where it is, its buttons, its wheel) and reads back
// what to draw; the mouse driver (mousedriver.h) takes the clicks and moves the program's
// pointer. The two meet here and at the back-end seam (backend.h), never each other. Kept in
// atomics, so that a look costs no system call and, unless a click or a wheel step waits, no
// lock; safe across threads.
#pragma once

#include <cstdint>

namespace platform {

/// Clicks and wheel turns that wait for the program; more are dropped, as keys are when the
/// keyboard buffer is full.
constexpr int kMostWaiting = 16;

// The back end's side.

/// What the back end feeds in and reads back.
struct PointerState {
    int x, y;      // position in the current mode's pixels
    int buttons;   // bit 0 left, 1 right, 2 middle: held, or pressed by a waiting click
    bool visible;  // the driver shows the pointer
    int wheel;     // waiting steps, away from the user positive
};
/// Looks without reading the driver: starts no report.
PointerState pointerstate();
void pointermoved(int x, int y);  // the physical mouse, in the current mode's pixels
/// The buttons held now. A press queues a click at the pointer's position, with the shift byte
/// (keybuffer.h) as it is: the back end keeps both current up to the press.
void pointerbuttons(int buttons);
/// Wheel steps, away from the user positive, toward negative; queued like a click.
void pointerwheel(int steps);
/// Drops the waiting clicks and steps.
void pointerforget();

// The mouse driver's side.

/// A place on the current mode's screen, in pixels.
struct PointerAt {
    int x, y;
};
/// A click or a wheel step as the program takes it.
struct PointerEvent {
    int pressed;  // the buttons the click pressed; 0 for wheel steps, or when nothing waits
    int down;     // the buttons down at that moment
    int wheel;    // the steps, away from the user positive
    PointerAt at;
    std::uint8_t shift;  // the keyboard's shift byte at that moment
};
/// The oldest click or wheel step, taken once; when nothing waits, the buttons held now at the
/// pointer now, with the shift byte now.
PointerEvent pointertake();
/// Where the program's pointer is.
PointerAt pointerat();
/// Puts the program's pointer at (x, y), limited to the screen; where it is then.
PointerAt pointerplace(int x, int y);
/// The physical mouse counts as being at `at` from now on (a shown pointer the program moved):
/// true when it was last seen elsewhere, so that the system's pointer must be moved there.
bool pointerfollow(PointerAt at);
/// Whether the driver shows the pointer, for the back end to draw it.
void pointershown(bool shown);

}  // namespace platform
