// The mouse wrapper: units, visibility with its saved positions, regions, no driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/graphics.h"
#include "platform/mousedriver.h"
#include "support/mouse.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/memory_backend.h"

namespace {

struct Pixel {
    int x, y;
};

Pixel where() {
    const platform::PointerState state = platform::pointerstate();
    return {state.x, state.y};
}

bool visible() {
    return platform::pointerstate().visible;
}

#define EXPECT_AT(px, py)            \
    do {                             \
        const Pixel at_ = where();   \
        EXPECT_EQ(at_.x, px) << "x"; \
        EXPECT_EQ(at_.y, py) << "y"; \
    } while (0)

// A machine in text mode with a mouse; the pointer starts where a test puts it.
class MouseTest : public testing::Test {
  protected:
    void TearDown() override { stopmouse(); }

    void startgraphics() {
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
    }

    platform::MemoryBackend machine;
};

// The driver's reset centres the pointer; construction then reads it in cells. Destruction
// sends it to cell (1, 1) before hiding it and resetting the driver.
TEST_F(MouseTest, ConstructionReadsCellsAndDestructionParksAtTheOrigin) {
    machine.movepointer(13, 21);
    startmouse();
    EXPECT_EQ(mouse().present(), 1);
    EXPECT_EQ(mouse().getx(), 41);
    EXPECT_EQ(mouse().gety(), 31);
    EXPECT_EQ(&mouse(), &mouse());
    mouse().show();
    EXPECT_TRUE(visible());
    const int warps = machine.warps;
    stopmouse();
    EXPECT_EQ(machine.warps, warps + 1);
    EXPECT_EQ(machine.warpx, 0);
    EXPECT_EQ(machine.warpy, 0);
    EXPECT_FALSE(visible());
}

TEST_F(MouseTest, DestructionInPixelModeParksAtOneOne) {
    startgraphics();
    startmouse();
    mouse().setmode(2);
    mouse().setpos(300, 200);
    mouse().show();
    stopmouse();
    EXPECT_EQ(machine.warpx, 1);
    EXPECT_EQ(machine.warpy, 1);
    EXPECT_FALSE(visible());
}

TEST_F(MouseTest, TextCellsAndPixels) {
    startmouse();
    Mouse& m = mouse();
    EXPECT_EQ(m.reset(), 65535u);

    m.setpos(1, 1);
    EXPECT_AT(0, 0);
    m.setpos(80, 25);
    EXPECT_AT(632, 192);
    machine.movepointer(639, 199);
    EXPECT_EQ(m.getx(), 80);
    EXPECT_EQ(m.gety(), 25);
    machine.movepointer(7, 8);
    EXPECT_EQ(m.getx(), 1);
    EXPECT_EQ(m.gety(), 2);

    m.setmode(2);
    m.setpos(100, 50);
    EXPECT_AT(100, 50);
    EXPECT_EQ(m.getx(), 100);
    EXPECT_EQ(m.gety(), 50);

    // Back to cells: the pointer snaps to the top-left pixel of its cell.
    machine.movepointer(13, 21);
    m.setmode(1);
    EXPECT_AT(8, 16);
}

// Reads see the held buttons and the clicks and steps not taken yet; each click or step is
// taken once, with the place and the shift byte of its moment, in the mode's units.
TEST_F(MouseTest, ButtonsAreReadAfreshAndClicksTakenOnce) {
    startmouse();
    machine.setbuttons(3);
    EXPECT_EQ(mouse().buttons(), 3);
    EXPECT_EQ(mouse().takeevent().buttons, 3);
    machine.setbuttons(0);
    EXPECT_EQ(mouse().buttons(), 0);

    EXPECT_EQ(mouse().wheel(), 0);
    machine.movepointer(13, 21);
    machine.setshift(0x04);
    machine.turnwheel(-2);
    machine.setshift(0);
    EXPECT_EQ(mouse().wheel(), -2);
    EXPECT_EQ(mouse().wheel(), -2);
    MouseEvent e = mouse().takeevent();
    EXPECT_EQ(e.x, 2);  // text cells
    EXPECT_EQ(e.y, 3);
    EXPECT_EQ(e.wheel, -2);
    EXPECT_EQ(e.shift, 0x04);
    EXPECT_EQ(e.pressed, 0);  // a wheel step presses nothing
    EXPECT_EQ(mouse().wheel(), 0);

    mouse().setmode(2);
    machine.setshift(0x08);
    machine.setbuttons(4);
    machine.setbuttons(0);
    machine.setshift(0);
    e = mouse().takeevent();
    EXPECT_EQ(e.x, 13);
    EXPECT_EQ(e.y, 21);
    EXPECT_EQ(e.buttons, 4);
    EXPECT_EQ(e.shift, 0x08);
    EXPECT_EQ(e.pressed, 4);
    EXPECT_EQ(mouse().takeevent().buttons, 0);

    // A button held on: pressed no more, with the keys of the moment it is looked at.
    machine.setbuttons(1);
    EXPECT_EQ(mouse().takeevent().pressed, 1);
    machine.setshift(0x04);
    e = mouse().takeevent();
    EXPECT_EQ(e.buttons, 1);
    EXPECT_EQ(e.pressed, 0);
    EXPECT_EQ(e.shift, 0x04);
    machine.setbuttons(0);
    machine.setshift(0);
}

TEST_F(MouseTest, VisibilityParksAndRestoresInBothUnits) {
    startmouse();
    Mouse& m = mouse();
    // Text mode: parked at the far corner of the driver's range (this driver's is the screen).
    machine.movepointer(80, 40);
    m.show();
    m.visibility(1);
    EXPECT_FALSE(visible());
    EXPECT_AT(639, 479);
    machine.movepointer(300, 100);  // moved while hidden: forgotten
    m.visibility(2);
    EXPECT_TRUE(visible());
    EXPECT_AT(80, 40);

    startgraphics();
    m.setmode(2);
    m.setpos(321, 123);
    m.show();
    m.visibility(1);
    EXPECT_FALSE(visible());
    EXPECT_AT(639, 479);
    m.visibility(2);
    EXPECT_TRUE(visible());
    EXPECT_AT(321, 123);
}

TEST_F(MouseTest, NestedVisibilityShowsOnlyWhenEveryHideIsMatched) {
    startgraphics();
    startmouse();
    Mouse& m = mouse();
    m.setmode(2);
    m.setpos(100, 100);
    m.show();
    m.visibility(1);
    m.visibility(1);  // saves the parked position
    m.visibility(2);
    EXPECT_FALSE(visible());
    EXPECT_AT(639, 479);
    m.visibility(2);
    EXPECT_TRUE(visible());
    EXPECT_AT(100, 100);
}

TEST_F(MouseTest, SavedNumbersAreReadInTheUnitsOfTheRestore) {
    startmouse();
    Mouse& m = mouse();
    machine.movepointer(80, 40);  // cell (11, 6)
    m.visibility(1);
    m.setmode(2);
    m.visibility(2);
    EXPECT_AT(11, 6);
}

TEST_F(MouseTest, RestoringFromEmptyStacksGoesToTheOrigin) {
    startmouse();
    Mouse& m = mouse();
    machine.movepointer(100, 100);
    m.poppos();  // pixel (-8, -8) in text mode, limited to the corner
    EXPECT_AT(0, 0);

    startgraphics();
    m.setmode(2);
    m.setpos(200, 200);
    m.poppos();
    EXPECT_AT(0, 0);
}

TEST_F(MouseTest, InregionTestsTheCurrentPosition) {
    startgraphics();
    startmouse();
    Mouse& m = mouse();
    m.setmode(2);
    machine.movepointer(10, 20);
    struct Case {
        std::int16_t c, left, top, right, bottom;
        int expected;
    };
    const Case cases[] = {
        {0, 0, 0, 639, 479, 0},  {1, 0, 0, 639, 479, 1}, {2, 10, 20, 10, 20, 1},
        {1, 11, 0, 639, 479, 0}, {1, 0, 0, 9, 479, 0},   {1, 0, 21, 639, 479, 0},
        {1, 0, 0, 639, 19, 0},   {1, 10, 20, 9, 479, 0}, {1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.inregion(c.c, c.left, c.top, c.right, c.bottom), c.expected)
            << c.c << " " << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    }
    machine.movepointer(0, 0);
    EXPECT_EQ(m.inregion(1, 0, 0, 0, 0), 1);

    // Cells start at 1.
    m.setmode(1);
    EXPECT_EQ(m.inregion(1, 0, 0, 0, 0), 0);
    EXPECT_EQ(m.inregion(1, 1, 1, 1, 1), 1);
}

TEST_F(MouseTest, LongRunOfVisibilityPairsKeepsHeapUseConstant) {
    startgraphics();
    startmouse();
    Mouse& m = mouse();
    m.setmode(2);
    m.visibility(1);  // one position stays saved throughout
    const long before = liveblocks();
    bool constant = true;
    for (int i = 0; i < 50000; ++i) {
        m.visibility(1);
        m.visibility(2);
        if (liveblocks() != before) constant = false;
    }
    EXPECT_TRUE(constant);
    m.visibility(2);
}

class NoDriverTest : public MouseTest {
  protected:
    void SetUp() override {
        machine.pointer = false;
        machine.movepointer(100, 100);
        machine.setbuttons(1);
    }
};

TEST_F(NoDriverTest, EveryCallIsANoOpWithNeutralResults) {
    startmouse();
    Mouse& m = mouse();
    EXPECT_EQ(m.present(), 0);
    EXPECT_EQ(m.reset(), 0u);
    EXPECT_EQ(m.getx(), 1);
    EXPECT_EQ(m.gety(), 1);
    EXPECT_EQ(m.buttons(), 0);
    machine.turnwheel(1);
    EXPECT_EQ(m.wheel(), 0);
    const MouseEvent e = m.takeevent();
    EXPECT_EQ(e.buttons, 0);
    EXPECT_EQ(e.wheel, 0);
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(m.inregion(1, 1, 1, 1, 1), 1);

    m.setmode(2);
    EXPECT_EQ(m.getx(), 0);
    EXPECT_EQ(m.gety(), 0);
    EXPECT_EQ(m.buttons(), 0);
    EXPECT_EQ(m.inregion(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(m.inregion(1, 1, 0, 5, 5), 0);

    const long before = liveblocks();
    m.visibility(1);
    EXPECT_EQ(liveblocks(), before);  // nothing saved
    m.visibility(2);
    EXPECT_EQ(liveblocks(), before);
    m.setpos(5, 5);
    m.show();
    EXPECT_EQ(m.present(), 0);
    stopmouse();
}

}  // namespace
