/*
 * Drives drawfractal on an in-memory VGA machine and checks the pixels, polls, bells, pointer and
 * memory it leaves. The fixture opens graphics and the mouse, measures the screen and installs a
 * command handler that runs the current script. drawfractal calls that handler when input waits or
 * the picture is complete: a result of 1 carries on, and 2 ends the call. Tests time their input
 * by the count of kbhit polls, one per row, and watch pixels through onputpixel. Whole pictures
 * are compared by hash with a separately computed yardstick. A death test covers the lack of
 * memory without the fixture.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/memory_backend.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/allocation_counter.h"
#include "tests/yardstick.h"
#include "viewer/engine.h"
#include "viewer/renderer.h"
#include "viewer/renderer_testhooks.h"
#include "viewer/view.h"

namespace {

constexpr int kPixels = 640 * 480;

// The command handler as the test scripts it. Like the real one it takes the keys it saw.
std::function<std::int16_t()> script;
// Clears the keys after the script returns, so that a key that interrupted one picture is gone
// before the next poll. A script that throws skips this step, and its test has to clear the buffer
// itself.
std::int16_t scripted() {
    const std::int16_t result = script();
    platform::keybufferclear();
    return result;
}

// Runs over the screen row by row, left to right. The hash depends on that order, so the
// yardstick's counts must come in the same order for the two to be comparable.
std::uint64_t digest() {
    const platform::Screen& s = platform::screen();
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a over the palette indices
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) h = (h ^ s.at(x, y)) * 1099511628211ull;
    }
    return h;
}

// The yardstick's picture, coloured by the band table and hashed like the screen.
std::uint64_t yardstick(const Range& r, float z, int width, int height) {
    const int maxiter = maxiterfor(z);
    // The thresholds are percentages of maxiter, tried from the highest down, and the first one
    // exceeded picks the colour. With maxiter 150, a count of 140 is not above 150 but is above
    // 150 * 91 / 100 = 136, so it gets 56. A count above maxiter gets 0, and one not above the 19
    // percent mark keeps colour 1.
    const int q[] = {100, 91, 82, 73, 64, 55, 46, 37, 28, 19};
    const int value[] = {0, 56, 5, 59, 58, 2, 62, 60, 4, 57};
    std::uint64_t h = 14695981039346656037ull;
    for (std::int32_t n : yardstickcounts(r, z, width, height)) {
        int colour = 1;
        for (int i = 0; i < 10; ++i) {
            if (n > maxiter * q[i] / 100) {
                colour = value[i];
                break;
            }
        }
        h = (h ^ (colour & 15)) * 1099511628211ull;
    }
    return h;
}

// A range file is 44 bytes: four ten-byte extended values in the order xmin, ymax, xmax, ymin,
// then the zoom as a four-byte float at offset 40. Failures use EXPECT because ASSERT cannot stand
// in a function that returns a value; the zeroed buffer keeps the rest working on defined bytes.
Range loadfixture(const char* name, float* z) {
    const std::string path = std::string(QUOR_SOURCE_DIR) + "/tests/fixtures/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char b[44] = {};
    EXPECT_NE(f, nullptr) << path;
    if (f != nullptr) {
        EXPECT_EQ(std::fread(b, 1, sizeof b, f), sizeof b);
        std::fclose(f);
    }
    std::memcpy(z, b + 40, 4);
    return {extendedfrombytes(b), extendedfrombytes(b + 10), extendedfrombytes(b + 20),
            extendedfrombytes(b + 30)};
}

// A machine in 640x480 graphics with the pointer hidden, as main leaves it before the first
// picture.
class Renderer : public testing::Test {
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
        drawfractalinput = scripted;
        script = [this] { return aftercompletion(); };
    }

    void TearDown() override {
        stopmouse();
        drawfractalinput = nullptr;
        drawfractalnomemory = false;
        setrenderthreads(0);
    }

    void measurescreen() {
        scrwidth = static_cast<float>(getmaxx() + 1);
        scrheight = static_cast<float>(getmaxy() + 1);
    }

    // The default script: a complete picture, then a command that asks for a new one.
    std::int16_t aftercompletion() {
        // The count runs on from one picture to the next, so a test that draws again under this
        // script first sets putpixelcalls to 0.
        EXPECT_EQ(machine.putpixelcalls, static_cast<long>(scrwidth * scrheight));
        return 2;
    }

    platform::MemoryBackend machine;
};

TEST_F(Renderer, DefaultViewPixelsStepsAndPointer) {
    int calls = 0;
    script = [&] {
        ++calls;
        return aftercompletion();
    };
    // The first poll comes before the first row, so this sees the pointer where drawfractal has
    // put it: the middle, 640 / 2 and 480 / 2.
    machine.atpoll(1, [] {
        const platform::PointerState p = platform::pointerstate();
        EXPECT_EQ(p.x, 320);
        EXPECT_EQ(p.y, 240);
        EXPECT_TRUE(p.visible);
    });
    EXPECT_EQ(drawfractal(), 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(machine.kbhitcalls, 480);  // one poll per row

    // The steps divide by the number of columns and rows, not by one less: 3.2 / 640 and 2.4 / 480
    // both come to about 0.005, which makes the pixels square in this mode.
    EXPECT_EQ(view.xstep, (defaultrange.xmax - defaultrange.xmin) / 640.0L);
    EXPECT_EQ(view.ystep, (defaultrange.ymax - defaultrange.ymin) / 480.0L);

    const struct {
        int x, y, colour;
    } pixels[] = {{0, 0, 1}, {0, 240, 1}, {100, 240, 57 & 15}, {320, 240, 0}, {48, 0, 57 & 15}};
    for (const auto& p : pixels) EXPECT_EQ(getpixel(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(Renderer, PicturesMatchTheYardstickOnAnyNumberOfThreads) {
    float seahorsezoom = 0;
    const Range seahorse = loadfixture("seahorse.qrg", &seahorsezoom);
    ASSERT_EQ(seahorsezoom, 6.0f);
    const struct {
        int mode;
        Range range;
        float zoom;
        std::uint64_t digest;  // checked by eye in a PNG once
    } pictures[] = {
        {VGAHI, defaultrange, 2.0f, 0xd4773b560e6c499eull},
        {VGAMED, defaultrange, 2.0f, 0x405a3343d65b80b0ull},
        {VGALO, defaultrange, 2.0f, 0x9bc1140574a8477dull},
        {VGAHI, seahorse, seahorsezoom, 0xadeb105b57e003d2ull},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.mode);
        setgraphmode(p.mode);
        measurescreen();
        view.xmin = p.range.xmin;
        view.ymax = p.range.ymax;
        view.xmax = p.range.xmax;
        view.ymin = p.range.ymin;
        zoom = p.zoom;
        // Holds the stored digest against the yardstick first, so that a mismatch further down
        // points at the renderer and not at the constant.
        EXPECT_EQ(yardstick(p.range, p.zoom, 640, getmaxy() + 1), p.digest);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(threads);
            setrenderthreads(threads);
            machine.putpixelcalls = 0;
            EXPECT_EQ(drawfractal(), 2);
            EXPECT_EQ(digest(), p.digest);
        }
    }
}

TEST_F(Renderer, KeyWaitingBeforeTheFirstRowIsHandledBeforeAnyPixel) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        machine.typekey(' ');
        long drawnatcall = -1;
        script = [&] {
            drawnatcall = machine.putpixelcalls;
            return static_cast<std::int16_t>(2);
        };
        EXPECT_EQ(drawfractal(), 2);
        EXPECT_EQ(drawnatcall, 0);
        EXPECT_EQ(machine.putpixelcalls, 0);
    }
}

TEST_F(Renderer, CarryingOnMidPictureLosesAndRepeatsNoRow) {
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        // atpoll goes by the running count of polls, so the count returns to 0 for poll 100 to
        // mean the hundredth row on the second pass too.
        machine.kbhitcalls = 0;
        std::vector<int> hits(kPixels);
        long order = 0;
        bool inorder = true;
        machine.onputpixel = [&](int x, int y, int) {
            ++hits[y * 640 + x];
            // Row by row, pixel (x, y) has the number y * 640 + x: pixel (5, 2) must be number
            // 1285, counted from 0.
            inorder = inorder && y * 640 + x == order++;
        };
        machine.atpoll(100, [&] { machine.typekey(' '); });
        std::vector<long> drawnatcalls;
        script = [&] {
            drawnatcalls.push_back(machine.putpixelcalls);
            return static_cast<std::int16_t>(drawnatcalls.size() == 1 ? 1 : 2);
        };
        EXPECT_EQ(drawfractal(), 2);
        // Poll 100 comes before the hundredth row, so 99 rows or 63360 pixels are drawn at the
        // first call. The script answers 1, and the second call comes with all 307200.
        EXPECT_EQ(drawnatcalls, (std::vector<long>{99 * 640, kPixels}));
        EXPECT_TRUE(inorder);
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), kPixels);
        EXPECT_EQ(digest(), 0xd4773b560e6c499eull);
        // The callback holds references to hits, order and inorder, which end with this pass of
        // the loop.
        machine.onputpixel = nullptr;
    }
}

TEST_F(Renderer, InterruptedPicturesGiveBackWhatTheyTook) {
    float deepzoom = 0;
    const Range deep = loadfixture("seahorse.qrg", &deepzoom);
    view.xmin = deep.xmin;
    view.ymax = deep.ymax;
    view.xmax = deep.xmax;
    view.ymin = deep.ymin;
    zoom = 40.0f;  // slow rows: the workers are busy when the picture is given up
    // A new picture on request, or the program left from inside the command handler.
    const auto interrupted = [&](bool exits) {
        machine.atpoll(machine.kbhitcalls + 2, [&] { machine.typekey(' '); });
        if (exits) {
            script = []() -> std::int16_t { throw platform::ProgramExit{0}; };
            EXPECT_THROW(drawfractal(), platform::ProgramExit);
            // The throw left scripted before it cleared the keys, and the waiting key would
            // interrupt the next picture at its first poll.
            platform::keybufferclear();
        } else {
            script = [] { return static_cast<std::int16_t>(2); };
            EXPECT_EQ(drawfractal(), 2);
        }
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

TEST_F(Renderer, BellSoundsOnceAfterTheLastPixel) {
    machine.onputpixel = [&](int, int, int) { EXPECT_TRUE(machine.bells.empty()); };
    std::vector<std::size_t> bellsatcalls;
    script = [&] {
        EXPECT_EQ(machine.putpixelcalls, kPixels);
        bellsatcalls.push_back(machine.bells.size());
        return static_cast<std::int16_t>(bellsatcalls.size() < 3 ? 1 : 2);
    };
    EXPECT_EQ(drawfractal(), 2);
    EXPECT_EQ(bellsatcalls, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(machine.bells.size(), 1u);
    EXPECT_TRUE(machine.textoutput.empty());  // in graphics mode the bell is a sound only
}

// A click whose press and release come together, and a wheel step, interrupt like a held button.
TEST_F(Renderer, KeysTheLeftAndRightButtonsAndTheWheelInterruptTheMiddleDoesNot) {
    // buttons is a mask: 1 left, 2 right, 4 middle. pointer says whether there is a mouse at all;
    // without one a key still interrupts, but a button or the wheel does not.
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
        machine.putpixelcalls = 0;
        machine.setbuttons(0);
        machine.atpoll(machine.kbhitcalls + 10, [&] {
            if (c.key) machine.typekey(' ');
            machine.setbuttons(c.buttons);
            // The release comes before the renderer looks again, so the current button state alone
            // no longer shows that there was a press.
            if (c.tap) machine.setbuttons(0);
            machine.turnwheel(c.wheel);
        });
        long drawnatcall = -1;
        script = [&] {
            drawnatcall = machine.putpixelcalls;
            machine.setbuttons(0);
            return static_cast<std::int16_t>(2);
        };
        EXPECT_EQ(drawfractal(), 2);
        // The tenth poll comes after nine rows, hence 9 * 640 = 5760 pixels. Without an
        // interruption the script is first called at the full 307200.
        EXPECT_EQ(drawnatcall, c.interrupts ? 9 * 640 : kPixels);
    }
}

TEST_F(Renderer, PixelsNearThePointerAreWrittenWithItHidden) {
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
            // The guarded square runs from 8 pixels left of and above the pointer to 24 right of
            // and below it, 33 by 33 pixels.
            const bool inside = at.first - 8 <= x && x <= at.first + 24 && at.second - 8 <= y &&
                                y <= at.second + 24;
            const bool visible = platform::pointerstate().visible;
            hidden += !visible;
            wrong += inside == visible;
        };
        EXPECT_EQ(drawfractal(), 2);
        EXPECT_EQ(wrong, 0);
        // The square is clipped to the screen: at (630, 2) columns 622 to 639 and rows 0 to 26
        // remain, 18 * 27 = 486 pixels. At (320, 240) nothing is cut and it is 33 * 33 = 1089.
        const int columns = std::min(at.first + 24, 639) - (at.first - 8) + 1;
        const int rows = at.second + 24 - std::max(at.second - 8, 0) + 1;
        EXPECT_EQ(hidden, columns * rows);
        const platform::PointerState p = platform::pointerstate();
        EXPECT_EQ(p.x, at.first);
        EXPECT_EQ(p.y, at.second);
        EXPECT_TRUE(p.visible);
        machine.onputpixel = nullptr;
    }
}

// An orbit or a coordinate beyond the format's range escapes instead of stopping the program,
// also when the program runs with the floating-point traps on.
TEST_F(Renderer, HugeRangesDrawWithTheTrapsOn) {
    // A quarter of the largest value keeps xmax - xmin at half of it, so the subtraction behind
    // the steps does not itself overflow.
    const long double huge = std::numeric_limits<long double>::max() / 4;
    view.xmin = -huge;
    view.xmax = huge;
    view.ymax = huge;
    view.ymin = -huge;
    for (int threads : {1, 8}) {
        setrenderthreads(threads);
        machine.putpixelcalls = 0;
        platform::enablefputraps();
        const int result = drawfractal();
        // The traps go off before the checks, so that the test framework's own code does not run
        // under them.
        fedisableexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(result, 2);
        EXPECT_EQ(getpixel(0, 0), 1);      // -c is beyond the bailout at once
        EXPECT_EQ(getpixel(639, 240), 1);  // the square of -c overflows in iteration 2
    }
}

// The message and the stop go to a pipe the death test can read.
class StderrConsole : public platform::MemoryBackend {
  public:
    // Goes straight to descriptor 2 without a buffer, so the bytes arrive in the order of the
    // calls and none are lost when the process exits.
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
    drawfractalnomemory = true;
    drawfractal();
}

TEST(RendererDeathTest, NoMemoryForTheColoursStopsInTextMode) {
    // The threadsafe style starts the test program afresh for the child instead of going on from a
    // bare fork, so threads left over from other tests do not matter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        drawwithoutmemory(), testing::ExitedWithCode(3),
        "^\\[text mode\\]\a\nMemory error: not enough dynamic memory\nto create a 145-element "
        "integer array!\nAbnormal program termination\r\n$");
}

}  // namespace
