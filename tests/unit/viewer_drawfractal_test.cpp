// drawfractal on the test double with the real command handler: the pixels, the polls at
// every row, what a command in the middle of a picture does, the pointer's protection square,
// the bell, the memory an interrupted picture gives back, and the stop without memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/escape.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/drawing_machine.h"
#include "tests/support/emulation.h"
#include "tests/support/memory_backend.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/yardstick.h"
#include "userfiles/viewfile.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

constexpr int kPixels = 640 * 480;
constexpr int kEsc = 27, kSpace = 32, kF7 = 65;

std::uint64_t digest(const std::vector<std::uint8_t>& pixels) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the palette indices
    for (std::uint8_t p : pixels) h = (h ^ p) * 1099511628211ull;
    return h;
}

// The yardstick's picture, coloured by the band table and hashed like the screen.
std::uint64_t yardstick(const Range& r, float z, int width, int height) {
    const int maxiter = maxiterfor(z);
    const int q[] = {100, 91, 82, 73, 64, 55, 46, 37, 28, 19};
    const int value[] = {0, 56, 5, 59, 58, 2, 62, 60, 4, 57};
    std::vector<std::uint8_t> pixels;
    for (std::int32_t n : yardstickcounts(r, z, width, height)) {
        int colour = 1;
        for (int i = 0; i < 10; ++i) {
            if (n > maxiter * q[i] / 100) {
                colour = value[i];
                break;
            }
        }
        pixels.push_back(static_cast<std::uint8_t>(colour & 15));
    }
    return digest(pixels);
}

ViewRecord loadfixture(const char* name) {
    ViewRecord record{};
    std::string error;
    EXPECT_TRUE(
        readviewfile(std::string(QUOR_SOURCE_DIR) + "/tests/fixtures/" + name, record, error))
        << error;
    return record;
}

// A machine in 640x480 graphics with the pointer hidden, as main leaves it before the first
// picture. When a picture is complete its pixels are kept, and the key of the mode in force
// asks for a new one.
class DrawFractal : public testing::Test {
  protected:
    void SetUp() override {
        resetviewstate();
        resetconsole();
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        startmouse();
        mouse().setmode(2);
        mouse().visibility(1);
        measurescreen();
        setrenderthreads(1);
        machine.oncomplete = [this] {
            EXPECT_EQ(machine.putpixelcalls, static_cast<long>(scrwidth * scrheight));
            complete = screenpixels();
            completepolls = machine.kbhitcalls;
        };
    }

    void TearDown() override {
        stopmouse();
        setrenderthreads(0);
    }

    void setview(const Range& r, float z) {
        view.xmin = r.xmin;
        view.ymax = r.ymax;
        view.xmax = r.xmax;
        view.ymin = r.ymin;
        zoom = z;
    }

    DrawingMachine machine;
    std::vector<std::uint8_t> complete;  // the screen when the last picture was complete
    long completepolls = -1;             // the keyboard polls made until then
};

TEST_F(DrawFractal, DefaultViewPixelsStepsAndPointer) {
    machine.atpoll(1, [] {
        const platform::PointerState p = platform::pointerstate();
        EXPECT_EQ(p.x, 320);
        EXPECT_EQ(p.y, 240);
        EXPECT_TRUE(p.visible);
    });
    EXPECT_EQ(drawfractal(), kRedraw);
    EXPECT_EQ(completepolls, 480);       // one poll per row, and no command before the end
    EXPECT_EQ(machine.kbhitcalls, 481);  // one pass of the command handler found the key
    EXPECT_TRUE(platform::keybufferempty());

    EXPECT_EQ(view.xstep, (defaultrange.xmax - defaultrange.xmin) / Real(640));
    EXPECT_EQ(view.ystep, (defaultrange.ymax - defaultrange.ymin) / Real(480));

    const struct {
        int x, y, colour;
    } pixels[] = {{0, 0, 1}, {0, 240, 1}, {100, 240, 57 & 15}, {320, 240, 0}, {48, 0, 57 & 15}};
    ASSERT_EQ(complete.size(), static_cast<std::size_t>(kPixels));
    for (const auto& p : pixels) {
        EXPECT_EQ(complete[p.y * 640 + p.x], p.colour) << p.x << "," << p.y;
    }
}

TEST_F(DrawFractal, PicturesMatchTheYardstickOnAnyNumberOfThreads) {
    const ViewRecord seahorse = loadfixture("seahorse.qrg");
    ASSERT_EQ(seahorse.zoom, 6.0f);
    const struct {
        int mode;
        Range range;
        float zoom;
        std::uint64_t digest;  // checked by eye in a PNG once
    } pictures[] = {
        {VGAHI, defaultrange, 2.0f, 0xd4773b560e6c499eull},
        {VGAMED, defaultrange, 2.0f, 0x405a3343d65b80b0ull},
        {VGALO, defaultrange, 2.0f, 0x9bc1140574a8477dull},
        {VGAHI, seahorse.range, seahorse.zoom, 0xadeb105b57e003d2ull},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.mode);
        setgraphmode(p.mode);
        measurescreen();
        setview(p.range, p.zoom);
        EXPECT_EQ(yardstick(p.range, p.zoom, 640, getmaxy() + 1), p.digest);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            setrenderthreads(threads);
            machine.putpixelcalls = 0;
            EXPECT_EQ(drawfractal(), kRedraw);
            EXPECT_EQ(digest(complete), p.digest);
        }
    }
}

TEST_F(DrawFractal, KeyWaitingBeforeTheFirstRowIsHandledBeforeAnyPixel) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        machine.typekey(0, kF7);
        EXPECT_EQ(drawfractal(), kRedraw);
        EXPECT_EQ(machine.putpixelcalls, 0);
        EXPECT_TRUE(machine.bells.empty());
        EXPECT_TRUE(platform::keybufferempty());
    }
}

TEST_F(DrawFractal, CarryingOnMidPictureLosesAndRepeatsNoRow) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        machine.kbhitcalls = 0;
        std::vector<int> hits(kPixels);
        long order = 0;
        bool inorder = true;
        machine.onputpixel = [&](int x, int y, int) {
            ++hits[y * 640 + x];
            inorder = inorder && y * 640 + x == order++;
        };
        // Space at the 100th row's poll; the command handler polls right after, and takes it.
        long drawnatcommand = -1;
        machine.atpoll(100, [&] { machine.typekey(kSpace); });
        machine.atpoll(101, [&] { drawnatcommand = machine.putpixelcalls; });
        EXPECT_EQ(drawfractal(), kRedraw);
        EXPECT_EQ(drawnatcommand, 99 * 640);
        EXPECT_EQ(completepolls, 481);  // 480 rows and the one pass that took Space
        EXPECT_TRUE(inorder);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), kPixels);
        EXPECT_EQ(digest(complete), 0xd4773b560e6c499eull);
        machine.onputpixel = nullptr;
    }
}

TEST_F(DrawFractal, InterruptedPicturesGiveBackWhatTheyTook) {
    setview(loadfixture("seahorse.qrg").range, 40.0f);  // slow rows: the workers are busy
    // A new picture asked for in the middle, or the program left from inside the command
    // handler.
    const auto interrupted = [&](bool exits) {
        machine.atpoll(machine.kbhitcalls + 2,
                       [&] { exits ? machine.typekey(kEsc) : machine.typekey(0, kF7); });
        if (exits) {
            EXPECT_THROW(drawfractal(), platform::ProgramExit);
            int driver = VGA, mode = VGAHI;
            initgraph(&driver, &mode, "");
        } else {
            EXPECT_EQ(drawfractal(), kRedraw);
        }
        EXPECT_TRUE(machine.bells.empty());
    };
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        setrenderthreads(threads);
        for (bool exits : {false, true}) {
            interrupted(exits);  // the first may still take what stays (the pointer's saves)
            const long before = liveblocks();
            interrupted(exits);
            EXPECT_EQ(liveblocks(), before) << exits;
        }
    }
}

TEST_F(DrawFractal, BellSoundsOnceAfterTheLastPixel) {
    machine.onputpixel = [&](int, int, int) { EXPECT_TRUE(machine.bells.empty()); };
    // Two commands that carry on, then one that asks for a new picture: three calls of the
    // command handler after one bell.
    machine.askagain = false;
    machine.oncomplete = [&] {
        EXPECT_EQ(machine.putpixelcalls, kPixels);
        machine.typekey(kSpace);
        machine.typekey(kSpace);
        machine.typekey(0, kF7);
    };
    EXPECT_EQ(drawfractal(), kRedraw);
    EXPECT_TRUE(platform::keybufferempty());
    EXPECT_EQ(machine.bells.size(), 1u);
    EXPECT_TRUE(machine.textoutput.empty());  // in graphics mode the bell is a sound only
}

// A click whose press and release come together, and a wheel step, interrupt like a held button.
TEST_F(DrawFractal, KeysTheLeftAndRightButtonsAndTheWheelInterruptTheMiddleDoesNot) {
    // Each input, if it interrupts, reaches a command that asks for a new picture: a key F7,
    // the left button a zoom-in, the right button with Ctrl a recentre, the wheel a zoom.
    const struct {
        bool key;
        int buttons;
        bool pointer;
        bool interrupts;
        bool tap = false;  // released at once
        int wheel = 0;
    } cases[] = {
        {true, 0, true, true},
        {false, 1, true, true},
        {false, 2, true, true},
        {false, 3, true, true},
        {false, 4, true, false},
        {false, 1, false, false},
        {true, 0, false, true},
        {false, 1, true, true, true},
        {false, 2, true, true, true},
        {false, 4, true, false, true},
        {false, 0, true, true, false, 1},
        {false, 0, true, true, false, -1},
        {false, 0, false, false, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.buttons << " " << c.pointer << " "
                                        << c.tap << " " << c.wheel);
        stopmouse();
        machine.pointer = c.pointer;
        startmouse();
        mouse().setmode(2);
        mouse().visibility(1);
        resetviewstate();
        measurescreen();
        machine.putpixelcalls = 0;
        machine.setbuttons(0);
        machine.atpoll(machine.kbhitcalls + 10, [&] {
            if (c.key) machine.typekey(0, kF7);
            machine.setshift(c.buttons & 2 ? 0x04 : 0);
            machine.setbuttons(c.buttons);
            if (c.tap) machine.setbuttons(0);
            machine.turnwheel(c.wheel);
        });
        long drawnatcommand = -1;
        machine.atpoll(machine.kbhitcalls + 11, [&] { drawnatcommand = machine.putpixelcalls; });
        EXPECT_EQ(drawfractal(), kRedraw);
        machine.setbuttons(0);
        machine.setshift(0);
        if (c.interrupts) {
            EXPECT_EQ(drawnatcommand, 9 * 640);
            EXPECT_EQ(machine.putpixelcalls, 9 * 640);
        } else {
            EXPECT_EQ(machine.putpixelcalls, kPixels);
        }
    }
}

// A button held on waits 0.3 s after the last command of its press before it acts again,
// however short the pause: meanwhile the new picture is drawn row by row, and the repeat then
// interrupts it.
TEST_F(DrawFractal, AHeldButtonWaitingForItsRepeatLetsThePictureGoOn) {
    viewpausems = 0;
    machine.askagain = false;
    machine.atpoll(machine.kbhitcalls + 1, [&] { machine.setbuttons(1); });
    EXPECT_EQ(drawfractal(), kRedraw);  // the press: a zoom at once
    EXPECT_EQ(zoom, 2.5f);
    const std::uint64_t pressed = machine.nowms();
    machine.putpixelcalls = 0;
    EXPECT_EQ(drawfractal(), kRedraw);  // the repeat, with the button still held
    EXPECT_EQ(zoom, 3.0f);
    const long rows = machine.putpixelcalls / 640;
    EXPECT_GT(rows, 100);
    EXPECT_LT(rows, 480);
    EXPECT_GE(machine.nowms() - pressed, 300u);
    std::printf("rows drawn before the repeat: %ld, %llu ms after the press\n", rows,
                static_cast<unsigned long long>(machine.nowms() - pressed));
    machine.setbuttons(0);
}

TEST_F(DrawFractal, PixelsNearThePointerAreWrittenWithItHidden) {
    // First at the middle where every picture puts it, then near a corner, where the square
    // reaches beyond the screen.
    for (const auto& at : {std::pair{320, 240}, std::pair{630, 2}}) {
        machine.putpixelcalls = 0;
        if (at.first != 320) {
            machine.atpoll(machine.kbhitcalls + 1,
                           [&] { machine.movepointer(at.first, at.second); });
        }
        long wrong = 0, hidden = 0;
        machine.onputpixel = [&](int x, int y, int) {
            const bool inside = at.first - 8 <= x && x <= at.first + 24 && at.second - 8 <= y &&
                                y <= at.second + 24;
            const bool visible = platform::pointerstate().visible;
            hidden += !visible;
            wrong += inside == visible;
        };
        platform::PointerState atend{};
        machine.oncomplete = [&] { atend = platform::pointerstate(); };
        EXPECT_EQ(drawfractal(), kRedraw);
        EXPECT_EQ(wrong, 0);
        const int columns = std::min(at.first + 24, 639) - (at.first - 8) + 1;
        const int rows = at.second + 24 - std::max(at.second - 8, 0) + 1;
        EXPECT_EQ(hidden, columns * rows);
        EXPECT_EQ(atend.x, at.first);
        EXPECT_EQ(atend.y, at.second);
        EXPECT_TRUE(atend.visible);
        machine.onputpixel = nullptr;
    }
}

// An orbit or a coordinate beyond the format's range escapes instead of stopping the program,
// also when the program runs with the floating-point traps on.
TEST_F(DrawFractal, HugeRangesDrawWithTheTrapsOn) {
    const Real huge = realfrombits(0x7FFE, 0xFFFFFFFFFFFFFFFF) / 4;  // the largest, over 4
    setview({-huge, huge, huge, -huge}, 2.0f);
    for (int threads : {1, 8}) {
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        platform::enablefputraps();
        const int result = drawfractal();
        fedisableexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(result, kRedraw);
        ASSERT_EQ(complete.size(), static_cast<std::size_t>(kPixels));
        EXPECT_EQ(complete[0], 1);                // -c is beyond the bailout at once
        EXPECT_EQ(complete[240 * 640 + 639], 1);  // the square of -c overflows in iteration 2
    }
}

// The message and the stop go to a pipe the death test can read.
class StderrConsole : public platform::MemoryBackend {
  public:
    void textwrite(std::string_view bytes) override { (void)!write(2, bytes.data(), bytes.size()); }
    void closegraphics() override {
        (void)!write(2, "[text mode]", 11);
        platform::MemoryBackend::closegraphics();
    }
};

void drawwithoutmemory() {
    StderrConsole machine;
    int driver = VGA;
    int mode = VGAHI;
    initgraph(&driver, &mode, "");
    scrwidth = 640;
    scrheight = 480;
    zoom = 2.5f;
    failnothrowallocations(true);
    drawfractal();
}

TEST(DrawFractalDeathTest, NoMemoryForTheColoursStopsInTextMode) {
    SKIP_UNDER_EMULATION(kNoThreadsafeDeathTestsUnderEmulation);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        drawwithoutmemory(), testing::ExitedWithCode(3),
        "^\\[text mode\\]\a\nMemory error: not enough dynamic memory\nto create a 145-element "
        "integer array!\nAbnormal program termination\r\n$");
}

}  // namespace
