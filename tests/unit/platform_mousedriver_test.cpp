// The mouse driver's register interface on the test double.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/mousedriver.h"
#include "platform/pckeys.h"
#include "tests/support/memory_backend.h"

namespace {

MouseRegs call(std::uint16_t ax, int cx = 0, int dx = 0) {
    MouseRegs r;
    r.ax = ax;
    r.cx = static_cast<std::uint16_t>(cx);
    r.dx = static_cast<std::uint16_t>(dx);
    mousedriver(r);
    return r;
}

class Driver : public ::testing::Test {
  protected:
    void SetUp() override {
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
    }
    bool visible() { return platform::pointerstate().visible; }
    platform::MemoryBackend machine;
};

TEST_F(Driver, ResetAnswersWhetherThereIsAPointerAndHidesIt) {
    MouseRegs r = call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_FALSE(visible());
    call(1);
    EXPECT_TRUE(visible());
    EXPECT_EQ(call(0).ax, 0xFFFF);
    EXPECT_FALSE(visible());  // a reset hides a shown pointer again
    machine.pointer = false;
    EXPECT_EQ(call(0).ax, 0);
}

// Function 1 shows ('s'), 2 hides ('h'), after a reset.
TEST_F(Driver, VisibilityIsACounter) {
    struct Case {
        std::string calls;
        bool visible;
    };
    for (const Case& c : {Case{"", false}, Case{"s", true}, Case{"h", false}, Case{"hs", false},
                          Case{"hss", true}, Case{"ss", true}, Case{"ssh", false},
                          Case{"shhss", true}, Case{"hhsss", true}, Case{"shhs", false}}) {
        call(0);
        for (char op : c.calls) call(op == 's' ? 1 : 2);
        EXPECT_EQ(visible(), c.visible) << c.calls;
    }
}

TEST_F(Driver, PositionIsLimitedToTheScreenOfTheMode) {
    call(0);
    struct Case {
        int mode, x, y, wantx, wanty;
    };
    for (Case c : {Case{VGAHI, 2048, 1536, 639, 479}, Case{VGAHI, -8, -8, 0, 0},
                   Case{VGAHI, 2040, 632, 639, 479}, Case{VGAMED, 1000, 1000, 639, 349},
                   Case{VGALO, 639, 199, 639, 199}, Case{VGALO, 320, 200, 320, 199},
                   Case{VGALO, -32768, 32767, 0, 199}, Case{VGAHI, 13, 21, 13, 21}}) {
        setgraphmode(c.mode);
        call(4, c.x, c.y);
        MouseRegs r = call(3);
        EXPECT_EQ(r.cx, c.wantx) << c.x;
        EXPECT_EQ(r.dx, c.wanty) << c.y;
    }
}

int buttonsread() {
    return call(3).bx & 0xFF;
}

int wheelread() {
    return static_cast<std::int8_t>(call(3).bx >> 8);
}

// What function 5 answers, spelt out.
struct Taken {
    int pressed, shift, down, wheel, x, y;
    bool operator==(const Taken&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Taken& t) {
    return out << "pressed " << t.pressed << " shift " << t.shift << " down " << t.down << " wheel "
               << t.wheel << " at " << t.x << "," << t.y;
}
Taken take() {
    const MouseRegs r = call(5);
    return {r.ax & 0xFF, r.ax >> 8, r.bx & 0xFF, static_cast<std::int8_t>(r.bx >> 8), r.cx, r.dx};
}

TEST_F(Driver, ReadsFollowThePhysicalMouseAndButtons) {
    call(0);
    machine.movepointer(100, 50);
    machine.setbuttons(5);
    MouseRegs r = call(3);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 50);
    EXPECT_EQ(r.bx, 5);
    machine.setbuttons(0);
    take();
    machine.movepointer(700, -3);  // a window edge reports beyond the picture
    r = call(3);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 0);
}

constexpr int kCtrl = platform::kShiftCtrl, kAlt = platform::kShiftAlt;

// A click is taken once, with the place and the modifiers of its press, whatever the pointer
// and the keys did before it was taken; reads see it without taking it.
TEST_F(Driver, EachClickIsTakenOnceWithThePlaceAndModifiersOfItsPress) {
    call(0);
    machine.movepointer(100, 50);
    machine.setshift(kAlt);
    machine.setbuttons(1);
    machine.movepointer(300, 200);
    machine.setshift(0);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 1);
    EXPECT_EQ(buttonsread(), 1);
    EXPECT_EQ(platform::pointerstate().buttons, 1);
    EXPECT_EQ(take(), (Taken{1, kAlt, 1, 0, 100, 50}));
    EXPECT_EQ(buttonsread(), 0);
    // Nothing waits: the buttons and the pointer as they are.
    const Taken none = take();
    EXPECT_EQ(none.pressed, 0);
    EXPECT_EQ(none.down, 0);
    EXPECT_EQ(none.x, 300);
    EXPECT_EQ(none.y, 200);

    // Two clicks before a take: both, in their order; the first button still held at the
    // second press is down in it.
    machine.movepointer(10, 10);
    machine.setshift(kCtrl);
    machine.setbuttons(2);
    machine.movepointer(20, 20);
    machine.setshift(0);
    machine.setbuttons(3);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 3);
    EXPECT_EQ(take(), (Taken{2, kCtrl, 2, 0, 10, 10}));
    EXPECT_EQ(take(), (Taken{1, 0, 3, 0, 20, 20}));
    EXPECT_EQ(take().pressed, 0);

    // Past what the queue holds, clicks are dropped.
    for (int n = 0; n < platform::kMostWaiting + 4; ++n) {
        machine.setbuttons(1);
        machine.setbuttons(0);
    }
    int taken = 0;
    while (take().pressed != 0) ++taken;
    EXPECT_EQ(taken, platform::kMostWaiting);
}

// A button held on reads as held, with the pointer and the keys of each look: the press's
// modifiers stay with its click alone.
TEST_F(Driver, AHeldButtonReadsAsItIsWithTheKeysOfEachLook) {
    call(0);
    machine.setshift(kAlt);
    machine.setbuttons(1);
    machine.setshift(0);
    EXPECT_EQ(take(), (Taken{1, kAlt, 1, 0, 320, 240}));
    machine.sleepms(1000);
    machine.movepointer(5, 6);
    EXPECT_EQ(buttonsread(), 1);
    EXPECT_EQ(take(), (Taken{0, 0, 1, 0, 5, 6}));
    machine.setshift(kCtrl);
    machine.movepointer(7, 8);
    EXPECT_EQ(take(), (Taken{0, kCtrl, 1, 0, 7, 8}));
    machine.setshift(kAlt);
    EXPECT_EQ(take(), (Taken{0, kAlt, 1, 0, 7, 8}));
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 0);
    EXPECT_EQ(take().down, 0);
}

// Steps turned one after another unread are one turn, taken once; BH shows the steps waiting.
TEST_F(Driver, WheelStepsAreTakenLikeClicks) {
    call(0);
    EXPECT_EQ(wheelread(), 0);
    machine.movepointer(7, 8);
    machine.setshift(kCtrl);
    for (int step = 0; step < 3; ++step) machine.turnwheel(1);
    EXPECT_EQ(platform::pointerstate().wheel, 3);
    EXPECT_EQ(wheelread(), 3);
    EXPECT_EQ(wheelread(), 3);  // every read sees them
    EXPECT_EQ(take(), (Taken{0, kCtrl, 0, 3, 7, 8}));
    EXPECT_EQ(wheelread(), 0);
    EXPECT_EQ(take().wheel, 0);

    machine.setshift(0);
    machine.turnwheel(-3);
    machine.turnwheel(1);  // the other way: a turn of its own
    EXPECT_EQ(call(3).bx, 0xFE00);
    EXPECT_EQ(take().wheel, -3);
    EXPECT_EQ(take().wheel, 1);
    machine.turnwheel(500);
    EXPECT_EQ(wheelread(), 127);
    take();
    machine.turnwheel(-1000);
    EXPECT_EQ(wheelread(), -127);
    call(0);  // a reset clears what waits
    EXPECT_EQ(wheelread(), 0);
    EXPECT_EQ(take().wheel, 0);
}

// The program's rests between polls keep what arrived meanwhile; a long sleep (the pause
// after a view command) drops it, but a button still held reads as held.
TEST_F(Driver, ALongSleepDropsTheClicksAndStepsOfItsTime) {
    struct Case {
        unsigned ms;
        bool kept;
    };
    for (const Case c : {Case{1, true}, Case{4, true}, Case{platform::kNotLookingMs - 1, true},
                         Case{platform::kNotLookingMs, false}, Case{3000, false}}) {
        SCOPED_TRACE(c.ms);
        call(0);
        machine.setbuttons(1);
        machine.setbuttons(0);
        machine.turnwheel(-1);
        delay(c.ms);
        EXPECT_EQ(buttonsread(), c.kept ? 1 : 0);
        EXPECT_EQ(wheelread(), c.kept ? -1 : 0);
    }
    call(0);
    machine.setbuttons(1);
    delay(3000);
    EXPECT_EQ(buttonsread(), 1);
}

// The system pointer is moved only when the program moves a shown pointer.
TEST_F(Driver, ProgramMovesOfAShownPointerWarpTheSystemPointer) {
    struct Step {
        int ax, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int warps, warpx, warpy;
    };
    const std::vector<Case> cases = {
        {"set position while shown", {{1, 0, 0}, {4, 10, 20}}, 1, 10, 20},
        {"set position beyond the screen", {{1, 0, 0}, {4, 900, 900}}, 1, 639, 479},
        {"set position while hidden", {{4, 10, 20}}, 0, -1, -1},
        {"hidden, parked and put back",
         {{1, 0, 0}, {2, 0, 0}, {4, 2048, 1536}, {4, 100, 100}, {1, 0, 0}},
         0,
         -1,
         -1},
        {"hidden, moved, then shown",
         {{1, 0, 0}, {2, 0, 0}, {4, 200, 210}, {1, 0, 0}},
         1,
         200,
         210},
        {"shown where it already is", {{1, 0, 0}, {4, 100, 100}, {1, 0, 0}}, 0, -1, -1},
        {"a show that leaves it hidden", {{2, 0, 0}, {4, 5, 5}, {1, 0, 0}}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call(0);
        machine.movepointer(100, 100);
        call(4, 100, 100);
        machine.warps = 0;
        machine.warpx = machine.warpy = -1;
        for (Step s : c.steps) call(static_cast<std::uint16_t>(s.ax), s.x, s.y);
        EXPECT_EQ(machine.warps, c.warps);
        EXPECT_EQ(machine.warpx, c.warpx);
        EXPECT_EQ(machine.warpy, c.warpy);
    }
}

TEST_F(Driver, ModeChangesHideAndCentreThePointerWithoutMovingTheMouse) {
    call(0);
    machine.movepointer(320, 240);
    call(1);
    setgraphmode(VGALO);
    platform::PointerState p = platform::pointerstate();
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(p.x, 320);
    EXPECT_EQ(p.y, 100);
    machine.warps = 0;
    call(1);  // the mouse, still in the middle of the picture, is at the centre of 640x200
    EXPECT_EQ(machine.warps, 0);
    call(4, 320, 199);
    EXPECT_EQ(machine.warps, 1);
}

}  // namespace
