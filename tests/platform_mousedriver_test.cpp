// The mouse driver's register interface on the test double.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/memory_backend.h"
#include "platform/mousedriver.h"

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

TEST_F(Driver, ReadsFollowThePhysicalMouseAndButtons) {
    call(0);
    machine.movepointer(100, 50);
    machine.setbuttons(5);
    MouseRegs r = call(3);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.dx, 50);
    EXPECT_EQ(r.bx, 5);
    machine.setbuttons(0);
    // The presses have been reported long enough.
    machine.sleepms(platform::kLatchReportMs);
    machine.movepointer(700, -3);  // a window edge reports beyond the picture
    r = call(3);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 639);
    EXPECT_EQ(r.dx, 0);
}

int buttonsread() {
    return call(3).bx & 0xFF;
}

int wheelread() {
    return static_cast<std::int8_t>(call(3).bx >> 8);
}

// A press and release that arrive together (a tap, a remote desktop's click) read as down from
// the first read on, for every read of the next moment, then as up.
TEST_F(Driver, AQuickClickReadsAsDownForAMomentFromTheFirstRead) {
    call(0);
    machine.setbuttons(1);
    machine.setbuttons(0);
    // Unread meanwhile: kept for the first read.
    machine.sleepms(1000);
    EXPECT_EQ(platform::pointerstate().buttons, 1);  // looking starts nothing
    machine.sleepms(1000);
    for (int read = 0; read < 4; ++read) EXPECT_EQ(buttonsread(), 1) << read;
    machine.sleepms(platform::kLatchReportMs - 1);
    EXPECT_EQ(buttonsread(), 1);
    machine.sleepms(1);
    EXPECT_EQ(buttonsread(), 0);
    EXPECT_EQ(platform::pointerstate().buttons, 0);

    // A press after the report ended is a new one, alone.
    machine.setbuttons(2);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 2);
    // One during the report replaces what was reported: the right button, released long
    // ago, must not act with the next left click.
    machine.sleepms(200);
    machine.setbuttons(1);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 1);
    machine.sleepms(200);
    EXPECT_EQ(buttonsread(), 1);
    machine.sleepms(platform::kLatchReportMs);
    EXPECT_EQ(buttonsread(), 0);
    // Two before a read are both latched.
    machine.setbuttons(1);
    machine.setbuttons(3);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 3);
}

TEST_F(Driver, AHeldButtonReadsAsItIs) {
    call(0);
    machine.setbuttons(2);
    EXPECT_EQ(buttonsread(), 2);
    machine.sleepms(1000);
    EXPECT_EQ(buttonsread(), 2);
    machine.setbuttons(0);
    EXPECT_EQ(buttonsread(), 0);
}

// BH: the steps since the latch was dropped, a signed byte, away from the user positive.
TEST_F(Driver, WheelStepsAddUpInTheHighByte) {
    call(0);
    EXPECT_EQ(wheelread(), 0);
    for (int step = 0; step < 3; ++step) machine.turnwheel(1);
    EXPECT_EQ(platform::pointerstate().wheel, 3);
    EXPECT_EQ(wheelread(), 3);
    EXPECT_EQ(wheelread(), 3);  // every read of the moment sees them
    machine.sleepms(platform::kLatchReportMs);
    machine.turnwheel(-3);
    machine.turnwheel(1);
    EXPECT_EQ(call(3).bx, 0xFE00);
    machine.sleepms(platform::kLatchReportMs);
    EXPECT_EQ(wheelread(), 0);
    machine.turnwheel(500);
    EXPECT_EQ(wheelread(), 127);
    machine.turnwheel(-1000);
    EXPECT_EQ(wheelread(), -127);
    call(0);  // a reset clears the counter
    EXPECT_EQ(wheelread(), 0);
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
