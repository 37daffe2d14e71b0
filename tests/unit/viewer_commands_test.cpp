// handleinput on the test double: every command, its frame and pause, the readout, the status
// line, and the order in which keys and buttons are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/emulation.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_pixels.h"
#include "viewer/commands.h"
#include "viewer/renderer.h"
#include "viewer/title.h"
#include "viewer/view.h"

namespace {

constexpr std::uint8_t kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8;
constexpr int kLeft = 1, kRight = 2;
constexpr int kTab = 9, kEsc = 27, kSpace = 32;
constexpr int kF2 = 60, kF5 = 63, kF6 = 64, kF7 = 65, kF10 = 68;  // scan codes

struct Edges {
    Real xmin, ymax, xmax, ymin;
};

Edges edgesnow() {
    return {view.xmin, view.ymax, view.xmax, view.ymin};
}

std::string bytes(Real v) {
    unsigned char b[kExtendedSize];
    extendedtobytes(v, b);
    std::string s;
    char hex[4];
    for (unsigned char c : b) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        s += hex;
    }
    return s;
}

void expectedges(const Edges& want) {
    EXPECT_EQ(bytes(view.xmin), bytes(want.xmin)) << "xmin";
    EXPECT_EQ(bytes(view.ymax), bytes(want.ymax)) << "ymax";
    EXPECT_EQ(bytes(view.xmax), bytes(want.xmax)) << "xmax";
    EXPECT_EQ(bytes(view.ymin), bytes(want.ymin)) << "ymin";
}

// The built-in view as doubles widened, and a deep view whose odd edges make the grouping
// of every step show in the last bits.
// The deep view's corner is the x87's values nearest to -0.74364388703715870475 and
// 0.13182590420531197049, its width and height those nearest to 0.00031415926535897932 and
// 0.00023561944901923449: the same bits on every processor.
const Edges kDefault = {-1.0, 1.2, 2.2, -1.2};
const Real kDeepLeft = realfrombits(0xBFFE, 0xBE5F721EB1E5F29D);
const Real kDeepTop = realfrombits(0x3FFC, 0x86FD5EAD4F4D6C48);
const Real kDeepWidth = realfrombits(0x3FF3, 0xA4B5BE29E2D811A0);
const Real kDeepHeight = realfrombits(0x3FF2, 0xF7109D3ED4441A6F);
const Edges kDeep = {kDeepLeft, kDeepTop, kDeepLeft + kDeepWidth, kDeepTop - kDeepHeight};

int countdifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

std::string testname(const char* words) {
    std::string name;
    for (const char* p = words; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// A screen of one colour, so that what a command draws or clears stands out.
void paint(int colour) {
    setfillstyle(SOLID_FILL, colour);
    bar(0, 0, getmaxx(), getmaxy());
}

// What one rectangle in the given style looks like on a black screen.
std::vector<std::uint8_t> framedrawing(int colour, int style, int thickness, int left, int top,
                                       int right, int bottom) {
    cleardevice();
    setcolor(colour);
    setlinestyle(style, 0, thickness);
    rectangle(left, top, right, bottom);
    std::vector<std::uint8_t> pixels = screenpixels();
    cleardevice();
    return pixels;
}

// What a line in the status strip looks like over a screen painted in colour 3: the strip
// cleared to black across the width, one font line high, and the text centred on its bottom.
std::vector<std::uint8_t> stripdrawing(const std::string& text) {
    paint(3);
    settextstyle(SMALL_FONT, HORIZ_DIR, 4);
    settextjustify(CENTER_TEXT, BOTTOM_TEXT);
    setfillstyle(SOLID_FILL, 0);
    bar(0, getmaxy() - textheight("A"), getmaxx(), getmaxy());
    setcolor(15);
    outtextxy(getmaxx() / 2, getmaxy(), text.c_str());
    std::vector<std::uint8_t> pixels = screenpixels();
    paint(3);
    return pixels;
}

// A machine in 640x480 graphics with the pointer shown, as the renderer leaves it after a
// picture, and the floating-point traps of the program on.
class CommandsTest : public testing::Test {
  protected:
    void SetUp() override {
        resetviewstate();
        startdir = platform::currentdir();
        startmouse();
        int driver = VGA, mode = VGAHI;
        initgraph(&driver, &mode, "");
        mouse().setmode(2);
        scrwidth = static_cast<float>(getmaxx() + 1);
        scrheight = static_cast<float>(getmaxy() + 1);
        setsteps();
        mouse().show();
        machine.pollms = 0;
        // A wait whose passes never rest would never see the fake clock move: stop it.
        machine.atpoll(1'000'000, [] { throw std::runtime_error("the passes never rest"); });
        platform::enablefputraps();
    }

    void TearDown() override {
        fedisableexcept(FE_ALL_EXCEPT);
        feclearexcept(FE_ALL_EXCEPT);
        stopmouse();
    }

    // The steps as the renderer computes them at the start of a picture.
    static void setsteps() {
        view.xstep = (view.xmax - view.xmin) / scrwidth;
        view.ystep = (view.ymax - view.ymin) / scrheight;
    }

    static void setview(const Edges& e) {
        view.xmin = e.xmin;
        view.ymax = e.ymax;
        view.xmax = e.xmax;
        view.ymin = e.ymin;
        setsteps();
    }

    void setmode(int mode) {
        setgraphmode(mode);
        scrwidth = static_cast<float>(getmaxx() + 1);
        scrheight = static_cast<float>(getmaxy() + 1);
        setsteps();
        mouse().show();
    }

    // Buttons pressed afresh (and held) at (x, y) with the modifiers given.
    void click(int x, int y, int buttons, std::uint8_t shift) {
        machine.setbuttons(0);
        machine.movepointer(x, y);
        machine.setshift(shift);
        machine.setbuttons(buttons);
    }

    // Runs one command; a test that expects more waiting schedules the key that ends it.
    std::int16_t command() {
        before = machine.nowms();
        return handleinput();
    }
    std::uint64_t elapsed() { return machine.nowms() - before; }

    platform::MemoryBackend machine;
    std::uint64_t before = 0;
};

// ---- Zoom in ----

struct ZoomInCase {
    const char* name;
    int mode;
    const Edges* start;
    float zoombefore;
    int x, y;
    std::uint8_t shift;
    float k;  // 2, 8 or 16
    float zoomafter;
    int colour;  // drawing colour in force: the frame takes it
};

const ZoomInCase kZoomIns[] = {
    {"plain at the centre", VGAHI, &kDefault, 2.0f, 320, 240, 0, 2, 2.5f, 15},
    {"plain, deep view", VGAHI, &kDeep, 7.5f, 123, 77, 0, 2, 8.0f, 15},
    {"plain, colour of the last status line", VGAHI, &kDeep, 7.5f, 211, 301, 0, 2, 8.0f, 63},
    {"plain, whatever colour is current", VGAHI, &kDeep, 7.5f, 17, 450, 0, 2, 8.0f, 12},
    {"left Shift is no Ctrl", VGAHI, &kDeep, 7.5f, 1, 1, kLeftShift, 2, 8.0f, 15},
    {"Ctrl", VGAHI, &kDeep, 7.5f, 123, 77, kCtrl, 8, 9.0f, 15},
    {"Ctrl, near a corner", VGAHI, &kDeep, 7.5f, 639, 479, kCtrl, 8, 9.0f, 15},
    {"Ctrl and left Shift from 2.0", VGAHI, &kDefault, 2.0f, 320, 240, kCtrl | kLeftShift, 16, 4.0f,
     15},
    {"Ctrl and right Shift", VGAHI, &kDeep, 7.5f, 17, 450, kCtrl | kRightShift, 16, 9.5f, 15},
    {"at 640x350, frame corners truncated", VGAMED, &kDeep, 7.5f, 320, 240, 0, 2, 8.0f, 15},
    {"at 640x350, Ctrl and Shift", VGAMED, &kDeep, 7.5f, 600, 33, kCtrl | kLeftShift, 16, 9.5f, 15},
    {"at 640x200, Ctrl", VGALO, &kDefault, 2.0f, 100, 150, kCtrl, 8, 3.5f, 15},
    {"at the largest zoom level", VGAHI, &kDeep, FLT_MAX, 320, 240, kCtrl | kLeftShift, 16, FLT_MAX,
     15},
};

void PrintTo(const ZoomInCase& c, std::ostream* out) {
    *out << c.name;
}

class ZoomInTest : public CommandsTest, public testing::WithParamInterface<ZoomInCase> {
  protected:
    void zoomsin(bool wheel);
};

TEST_P(ZoomInTest, NarrowsTheViewAroundThePointerAndFramesIt) {
    zoomsin(false);
}

// A wheel step away from the user is the same command as the left click.
TEST_P(ZoomInTest, AWheelStepAwayDoesWhatTheClickDoes) {
    zoomsin(true);
}

void ZoomInTest::zoomsin(bool wheel) {
    const ZoomInCase& c = GetParam();
    if (c.mode != VGAHI) setmode(c.mode);
    setview(*c.start);
    zoom = c.zoombefore;
    const Real xstep = view.xstep, ystep = view.ystep;
    const Real w = scrwidth, h = scrheight;
    cleardevice();
    setcolor(c.colour);
    if (wheel) {
        click(c.x, c.y, 0, c.shift);
        machine.turnwheel(1);
    } else {
        click(c.x, c.y, kLeft, c.shift);
    }

    EXPECT_EQ(command(), kRedraw);

    const std::vector<std::uint8_t> drawn = screenpixels();
    const Real d = 2.0f * c.k;
    Edges want;
    want.xmin = (c.x - w / d) * xstep + c.start->xmin;
    want.xmax = w * (2.0f * xstep) / d + want.xmin;
    want.ymax = c.start->ymax - (c.y - h / d) * ystep;
    want.ymin = want.ymax - h * (2.0f * ystep) / d;
    expectedges(want);
    EXPECT_EQ(zoom, c.zoomafter);
    // Truncated toward zero, not rounded: at 640x350 the half-heights end in .5.
    const int l = static_cast<int>(c.x - w / d), t = static_cast<int>(c.y - h / d);
    const int r = static_cast<int>(c.x + w / d), b = static_cast<int>(c.y + h / d);
    EXPECT_EQ(countdifferences(drawn, framedrawing(c.colour, SOLID_LINE, NORM_WIDTH, l, t, r, b)),
              0)
        << "frame (" << l << ", " << t << ")-(" << r << ", " << b << ")";
    EXPECT_FALSE(platform::pointerstate().visible);
    EXPECT_EQ(elapsed(), 3000u);
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
}

INSTANTIATE_TEST_SUITE_P(Clicks, ZoomInTest, testing::ValuesIn(kZoomIns),
                         [](const testing::TestParamInfo<ZoomInCase>& p) {
                             return testname(p.param.name);
                         });

TEST_F(CommandsTest, PlainZoomOfTheBuiltInViewGivesTheQuarterAroundTheCentre) {
    click(320, 240, kLeft, 0);
    ASSERT_EQ(command(), kRedraw);
    EXPECT_NEAR(static_cast<double>(view.xmin), -0.2, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.xmax), 1.4, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymax), 0.6, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymin), -0.6, 1e-15);
    EXPECT_EQ(zoom, 2.5f);
}

TEST_F(CommandsTest, CtrlAndShiftZoomGivesASixteenthOfTheView) {
    click(320, 240, kLeft, kCtrl | kLeftShift);
    ASSERT_EQ(command(), kRedraw);
    EXPECT_NEAR(static_cast<double>(view.xmax - view.xmin), 3.2 / 16, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymax - view.ymin), 2.4 / 16, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.xmin), 0.6 - 0.1, 1e-15);
    EXPECT_EQ(zoom, 4.0f);
}

// ---- One click, one command ----

// What the hands do, at a time after the start of the wait: move the pointer to (value,
// value2), set the shift byte, set the buttons held, or type a key.
struct Hand {
    std::uint64_t ms;
    enum { move, shift, buttons, key } what;
    int value, value2 = 0;
};

struct ClickCase {
    const char* name;
    float zoom;  // 1.5 is 0.5X, where a zoom-out is refused
    std::vector<Hand> hands;
    std::vector<std::string> commands;  // what the waits do, up to a Space typed at spacems
    std::uint64_t spacems = 1000;
    unsigned pausems = 3000;  // --pause
};

// A click acts once, with the place and the modifiers of its press: what the keys or the
// pointer do afterwards makes no second command of it. A button held on acts again, with the
// keys and at the pointer of that moment, no sooner than 0.3 s after the last command of its
// press whatever the pause, and only when its press gave one.
const ClickCase kClickCases[] = {
    {"Ctrl pressed after the press",
     2.0f,
     {{0, Hand::buttons, kLeft}, {0, Hand::shift, kCtrl}, {0, Hand::buttons, 0}},
     {"zoom in x2"}},
    {"Ctrl let go before the pass",
     2.0f,
     {{0, Hand::shift, kCtrl},
      {0, Hand::buttons, kLeft},
      {0, Hand::shift, 0},
      {0, Hand::buttons, 0}},
     {"zoom in x8"}},
    {"Alt let go with the button held, at 0.5X",
     1.5f,
     {{0, Hand::shift, kAlt},
      {0, Hand::buttons, kLeft},
      {50, Hand::shift, 0},
      {130, Hand::buttons, 0}},
     {}},
    {"Alt let go after the release, at 0.5X",
     1.5f,
     {{0, Hand::shift, kAlt},
      {0, Hand::buttons, kLeft},
      {80, Hand::buttons, 0},
      {130, Hand::shift, 0}},
     {}},
    {"pointer moved away at once",
     2.0f,
     {{0, Hand::move, 100, 100},
      {0, Hand::buttons, kRight},
      {0, Hand::buttons, 0},
      {0, Hand::move, 500, 400}},
     {"readout (100, 100)"}},
    {"Ctrl pressed 100 ms after a plain right click",
     2.0f,
     {{0, Hand::move, 100, 100},
      {0, Hand::buttons, kRight},
      {5, Hand::buttons, 0},
      {100, Hand::shift, kCtrl},
      {300, Hand::shift, 0}},
     {"readout (100, 100)"}},
    {"Ctrl pressed while a right click is held less than 0.3 s",
     2.0f,
     {{0, Hand::move, 100, 100},
      {0, Hand::buttons, kRight},
      {100, Hand::shift, kCtrl},
      {250, Hand::buttons, 0},
      {400, Hand::shift, 0}},
     {"readout (100, 100)"}},
    {"Ctrl pressed while a right button is held on",
     2.0f,
     {{0, Hand::move, 100, 100},
      {0, Hand::buttons, kRight},
      {100, Hand::shift, kCtrl},
      {500, Hand::buttons, 0},
      {600, Hand::shift, 0}},
     {"readout (100, 100)", "recentre"}},
    {"Tab 50 ms after a right click",
     2.0f,
     {{0, Hand::move, 40, 50},
      {0, Hand::buttons, kRight},
      {5, Hand::buttons, 0},
      {50, Hand::key, kTab}},
     {"readout (40, 50)", "status line"}},
    {"Tab typed with the right click waiting",
     2.0f,
     {{0, Hand::move, 40, 50},
      {0, Hand::buttons, kRight},
      {0, Hand::buttons, 0},
      {0, Hand::key, kTab}},
     {"status line", "readout (40, 50)"}},
    {"a held button repeats with the keys held at the repeat",
     4.0f,
     {{0, Hand::shift, kCtrl},
      {0, Hand::buttons, kLeft},
      {0, Hand::shift, 0},
      {3500, Hand::buttons, 0}},
     {"zoom in x8", "zoom in x2"},
     9000},
    {"Ctrl pressed while a left button is held on",
     4.0f,
     {{0, Hand::buttons, kLeft}, {100, Hand::shift, kCtrl}, {3500, Hand::buttons, 0}},
     {"zoom in x2", "zoom in x8"},
     9000},
    {"Alt pressed while a left button is held on",
     4.0f,
     {{0, Hand::buttons, kLeft}, {100, Hand::shift, kAlt}, {3500, Hand::buttons, 0}},
     {"zoom in x2", "zoom out"},
     9000},
    {"a click let go 5 ms after its press, at --pause 0",
     2.0f,
     {{0, Hand::buttons, kLeft}, {5, Hand::buttons, 0}},
     {"zoom in x2"},
     1000,
     0},
    {"a button held 1 s at --pause 0: a repeat each 0.3 s",
     2.0f,
     {{0, Hand::buttons, kLeft}, {1000, Hand::buttons, 0}},
     {"zoom in x2", "zoom in x2", "zoom in x2", "zoom in x2"},
     2000,
     0},
    {"a button held 1 s at --pause 0.1: the same",
     2.0f,
     {{0, Hand::buttons, kLeft}, {1000, Hand::buttons, 0}},
     {"zoom in x2", "zoom in x2", "zoom in x2", "zoom in x2"},
     2000,
     100},
};

void PrintTo(const ClickCase& c, std::ostream* out) {
    *out << c.name;
}

class ClickTest : public CommandsTest, public testing::WithParamInterface<ClickCase> {
  protected:
    // What the last wait did, told by what it changed.
    std::string whatitdid(std::int16_t result, float zoombefore, const Edges& start,
                          const std::string& textbefore) {
        if (result == kRedraw) {
            if (zoom == zoombefore + 0.5f) return "zoom in x2";
            if (zoom == zoombefore + 1.5f) return "zoom in x8";
            if (zoom == zoombefore + 2.0f) return "zoom in x16";
            if (zoom == zoombefore - 0.5f) return "zoom out";
            if (bytes(view.xmin) != bytes(start.xmin)) return "recentre";
            return "redraw";
        }
        if (machine.lasttext == textbefore) return "nothing";
        if (machine.lasttext.rfind("X-Min", 0) == 0) return "status line";
        return "readout (" + std::to_string(lastclickx) + ", " + std::to_string(lastclicky) + ")";
    }
};

TEST_P(ClickTest, ActsOnceWithThePlaceAndModifiersOfThePress) {
    const ClickCase& c = GetParam();
    zoom = c.zoom;
    for (const Hand& h : c.hands) {
        auto act = [this, h] {
            switch (h.what) {
                case Hand::move:
                    machine.movepointer(h.value, h.value2);
                    break;
                case Hand::shift:
                    machine.setshift(static_cast<std::uint8_t>(h.value));
                    break;
                case Hand::buttons:
                    machine.setbuttons(h.value);
                    break;
                case Hand::key:
                    machine.typekey(h.value);
                    break;
            }
        };
        if (h.ms == 0) {
            act();
        } else {
            machine.at(h.ms, act);
        }
    }
    viewpausems = c.pausems;
    bool spaced = false;
    machine.at(c.spacems, [this, &spaced] {
        machine.typekey(kSpace);
        spaced = true;
    });
    machine.pollms = 1;  // a held right button returns at once, over and over
    std::vector<std::string> did;
    for (;;) {
        const float zoombefore = zoom;
        const Edges start = edgesnow();
        const std::string textbefore = machine.lasttext;
        const std::int16_t result = command();
        if (result == kCarryOn && machine.lasttext == textbefore) {
            if (spaced) break;
            continue;  // a readout skipped at the same place
        }
        did.push_back(whatitdid(result, zoombefore, start, textbefore));
        setsteps();
        mouse().show();
    }
    EXPECT_EQ(did, c.commands);
    std::printf("%s: %zu command(s)\n", c.name, did.size());
}

INSTANTIATE_TEST_SUITE_P(Hands, ClickTest, testing::ValuesIn(kClickCases),
                         [](const testing::TestParamInfo<ClickCase>& p) {
                             return testname(p.param.name);
                         });

// ---- Recentre ----

struct RecentreCase {
    int mode;
    const Edges* start;
    int x, y;
    std::uint8_t shift;
};

const RecentreCase kRecentres[] = {
    {VGAHI, &kDefault, 480, 240, kCtrl},
    {VGAHI, &kDeep, 123, 77, kCtrl},
    {VGAHI, &kDeep, 17, 450, kCtrl | kAlt | kRightShift},
    {VGAHI, &kDeep, 480, 240, kCtrl | kLeftShift},
    {VGAMED, &kDeep, 600, 33, kCtrl},
};

void PrintTo(const RecentreCase& c, std::ostream* out) {
    *out << "(" << c.x << ", " << c.y << ") mode " << c.mode;
}

class RecentreTest : public CommandsTest, public testing::WithParamInterface<RecentreCase> {};

TEST_P(RecentreTest, MovesThePointToTheCentreAndFramesTheScreenAroundIt) {
    const RecentreCase& c = GetParam();
    if (c.mode != VGAHI) setmode(c.mode);
    setview(*c.start);
    zoom = 7.5f;
    const Real xstep = view.xstep, ystep = view.ystep;
    cleardevice();
    click(c.x, c.y, kRight, c.shift);

    EXPECT_EQ(command(), kRedraw);

    const std::vector<std::uint8_t> drawn = screenpixels();
    const Real w = c.start->xmax - c.start->xmin, h = c.start->ymax - c.start->ymin;
    Edges want;
    want.xmin = (c.x * xstep - w / 2.0f) + c.start->xmin;
    want.xmax = want.xmin + w;
    want.ymax = c.start->ymax - (c.y * ystep - h / 2.0f);
    want.ymin = want.ymax - h;
    expectedges(want);
    EXPECT_EQ(zoom, 7.5f);
    const Real halfw = Real(scrwidth) / 2.0f, halfh = Real(scrheight) / 2.0f;
    const int l = static_cast<int>(c.x - halfw), t = static_cast<int>(c.y - halfh);
    const int r = static_cast<int>(c.x + halfw), b = static_cast<int>(c.y + halfh);
    EXPECT_EQ(countdifferences(drawn, framedrawing(15, DOTTED_LINE, THICK_WIDTH, l, t, r, b)), 0);
    EXPECT_FALSE(platform::pointerstate().visible);
    EXPECT_EQ(elapsed(), 3000u);
}

INSTANTIATE_TEST_SUITE_P(Clicks, RecentreTest, testing::ValuesIn(kRecentres));

TEST_F(CommandsTest, RecentreOnTheRightQuarterOfTheBuiltInView) {
    cleardevice();
    click(480, 240, kRight, kCtrl);
    ASSERT_EQ(command(), kRedraw);
    EXPECT_NEAR(static_cast<double>(view.xmin), -0.2, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.xmax), 3.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymax), 1.2, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymin), -1.2, 1e-15);
    EXPECT_EQ(zoom, 2.0f);
    const std::vector<std::uint8_t> drawn = screenpixels();
    EXPECT_EQ(countdifferences(drawn, framedrawing(15, DOTTED_LINE, THICK_WIDTH, 160, 0, 800, 480)),
              0);
}

// ---- Zoom out ----

TEST_F(CommandsTest, AltClickDoublesTheViewOnceAndThenStopsAtHalfMagnification) {
    cleardevice();
    click(10, 400, kLeft, kAlt);
    ASSERT_EQ(command(), kRedraw);
    const Real dw = (kDefault.xmax - kDefault.xmin) * 0.5f;
    const Real dh = (kDefault.ymax - kDefault.ymin) * 0.5f;
    expectedges({kDefault.xmin - dw, dh + kDefault.ymax, dw + kDefault.xmax, kDefault.ymin - dh});
    EXPECT_NEAR(static_cast<double>(view.xmin), -2.6, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.xmax), 3.8, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymax), 2.4, 1e-15);
    EXPECT_NEAR(static_cast<double>(view.ymin), -2.4, 1e-15);
    EXPECT_EQ(zoom, 1.5f);
    const std::vector<std::uint8_t> drawn = screenpixels();
    EXPECT_EQ(countdifferences(drawn, framedrawing(15, DASHED_LINE, NORM_WIDTH, 0, 0, 639, 479)),
              0);
    EXPECT_EQ(elapsed(), 3000u);

    // At 0.5X the click is refused: nothing drawn, nothing changed, the wait goes on.
    setsteps();
    mouse().show();
    const Edges out = edgesnow();
    paint(3);
    const std::vector<std::uint8_t> painted = screenpixels();
    machine.at(machine.nowms() + 500, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_GE(elapsed(), 500u);
    expectedges(out);
    EXPECT_EQ(zoom, 1.5f);
    EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
    EXPECT_TRUE(platform::pointerstate().visible);
}

// A wheel step toward the user is an Alt and left click, whatever the modifiers and the place:
// the same view, frame and pause, and refused at 0.5X. Turned away with Alt held, it still
// zooms in: the direction chooses.
TEST_F(CommandsTest, AWheelStepTowardDoesWhatAnAltClickDoes) {
    click(10, 400, kLeft, kAlt);
    ASSERT_EQ(command(), kRedraw);
    const Edges clicked = edgesnow();
    const std::vector<std::uint8_t> clickframe = screenpixels();

    for (const std::uint8_t shift : {std::uint8_t{0}, kCtrl, kAlt}) {
        SCOPED_TRACE(static_cast<int>(shift));
        setview(kDefault);
        zoom = 2.0f;
        mouse().show();
        cleardevice();
        click(500, 20, 0, shift);
        machine.turnwheel(-1);
        ASSERT_EQ(command(), kRedraw);
        expectedges(clicked);
        EXPECT_EQ(zoom, 1.5f);
        EXPECT_EQ(countdifferences(screenpixels(), clickframe), 0);
        EXPECT_EQ(elapsed(), 3000u);

        setsteps();
        mouse().show();
        paint(3);
        const std::vector<std::uint8_t> painted = screenpixels();
        machine.turnwheel(-1);
        machine.at(machine.nowms() + 500, [this] { machine.typekey(kSpace); });
        EXPECT_EQ(command(), kCarryOn);
        expectedges(clicked);
        EXPECT_EQ(zoom, 1.5f);
        EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
    }

    setview(kDefault);
    zoom = 2.0f;
    click(320, 240, 0, kAlt);
    machine.turnwheel(1);
    ASSERT_EQ(command(), kRedraw);
    EXPECT_EQ(zoom, 2.5f);
}

// However fast the wheel turns, one command: the steps that come during the pause are
// dropped like a click in it.
TEST_F(CommandsTest, AFastSpinGivesOneCommand) {
    click(320, 240, 0, 0);
    for (int step = 0; step < 5; ++step) machine.turnwheel(1);
    for (std::uint64_t ms : {10, 20, 1000, 2990}) {
        machine.at(ms, [this] { machine.turnwheel(1); });
    }
    ASSERT_EQ(command(), kRedraw);
    EXPECT_EQ(zoom, 2.5f);
    setsteps();
    machine.at(machine.nowms() + 500, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(zoom, 2.5f);
}

TEST_F(CommandsTest, ZoomOutOfADeepViewKeepsItsCentre) {
    setview(kDeep);
    zoom = 7.5f;
    click(300, 200, kLeft, kAlt);
    ASSERT_EQ(command(), kRedraw);
    const Real dw = (kDeep.xmax - kDeep.xmin) * 0.5f;
    const Real dh = (kDeep.ymax - kDeep.ymin) * 0.5f;
    expectedges({kDeep.xmin - dw, dh + kDeep.ymax, dw + kDeep.xmax, kDeep.ymin - dh});
    EXPECT_EQ(zoom, 7.0f);
}

// No view command takes an edge past what a range file may hold: there a zoom-out or a
// recentre is refused like a zoom-out at 0.5X, and the wait goes on.
TEST_F(CommandsTest, ViewCommandsStayWithinWhatARangeFileMayHold) {
    const Edges wide = {-6e299, 6e299, 6e299, -6e299};
    setview(wide);
    zoom = 7.5f;
    paint(3);
    const std::vector<std::uint8_t> painted = screenpixels();
    // Ctrl with both buttons is the right button's command alone: refused, not a zoom-in.
    const std::pair<int, std::uint8_t> refused[] = {
        {kLeft, kAlt}, {kRight, kCtrl}, {kLeft | kRight, kCtrl}};
    for (const auto& [buttons, shift] : refused) {
        SCOPED_TRACE(buttons);
        click(639, 240, buttons, shift);
        machine.at(machine.nowms() + 100, [this] { machine.typekey(kSpace); });
        EXPECT_EQ(command(), kCarryOn);
        expectedges(wide);
        EXPECT_EQ(zoom, 7.5f);
        EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
    }

    setview({-2e299, 2e299, 2e299, -2e299});
    click(639, 240, kLeft, kAlt);
    EXPECT_EQ(command(), kRedraw);
    EXPECT_EQ(view.xmax, Real(2e299) * 2);
    EXPECT_EQ(zoom, 7.0f);
    setsteps();
    click(600, 240, kRight, kCtrl);
    EXPECT_EQ(command(), kRedraw);
    EXPECT_LT(view.xmax, kLargestEdge);
}

// ---- Which command a click is ----

enum class Did { zoomin2, zoomin8, zoomin16, zoomout, recentre, readout };

struct ModifierCase {
    const char* name;
    int buttons;
    std::uint8_t shift;
    Did did;
};

const ModifierCase kModifiers[] = {
    {"left", kLeft, 0, Did::zoomin2},
    {"left Shift left", kLeft, kLeftShift, Did::zoomin2},
    {"right Shift left", kLeft, kRightShift, Did::zoomin2},
    {"Ctrl left", kLeft, kCtrl, Did::zoomin8},
    {"Ctrl left Shift left", kLeft, kCtrl | kLeftShift, Did::zoomin16},
    {"Ctrl right Shift left", kLeft, kCtrl | kRightShift, Did::zoomin16},
    {"Alt left", kLeft, kAlt, Did::zoomout},
    {"Ctrl Alt left", kLeft, kCtrl | kAlt, Did::zoomout},
    {"Ctrl Shift Alt left", kLeft, kCtrl | kLeftShift | kAlt, Did::zoomout},
    {"right", kRight, 0, Did::readout},
    {"Alt right", kRight, kAlt, Did::readout},
    {"Shift right", kRight, kLeftShift | kRightShift, Did::readout},
    {"Ctrl right", kRight, kCtrl, Did::recentre},
    {"Ctrl Alt Shift right", kRight, kCtrl | kAlt | kRightShift, Did::recentre},
    {"both", kLeft | kRight, 0, Did::readout},
    {"Alt both", kLeft | kRight, kAlt, Did::readout},
    {"Ctrl both", kLeft | kRight, kCtrl, Did::recentre},
    {"middle and right", 4 | kRight, 0, Did::readout},
};

void PrintTo(const ModifierCase& c, std::ostream* out) {
    *out << c.name;
}

class ModifierTest : public CommandsTest, public testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierTest, ChoosesTheCommandOfTheTable) {
    const ModifierCase& c = GetParam();
    setview(kDeep);
    zoom = 7.5f;
    click(200, 100, c.buttons, c.shift);
    const std::int16_t result = command();
    const Edges after = edgesnow();
    const Real width = after.xmax - after.xmin;
    const Real oldwidth = kDeep.xmax - kDeep.xmin;
    switch (c.did) {
        case Did::zoomin2:
        case Did::zoomin8:
        case Did::zoomin16: {
            const float k = c.did == Did::zoomin2 ? 2.0f : c.did == Did::zoomin8 ? 8.0f : 16.0f;
            EXPECT_EQ(result, kRedraw);
            EXPECT_EQ(zoom, c.did == Did::zoomin2 ? 8.0f : c.did == Did::zoomin8 ? 9.0f : 9.5f);
            EXPECT_NEAR(static_cast<double>(width / oldwidth), 1.0 / k, 1e-12);
            break;
        }
        case Did::zoomout:
            EXPECT_EQ(result, kRedraw);
            EXPECT_EQ(zoom, 7.0f);
            EXPECT_NEAR(static_cast<double>(width / oldwidth), 2.0, 1e-12);
            break;
        case Did::recentre:
            EXPECT_EQ(result, kRedraw);
            EXPECT_EQ(zoom, 7.5f);
            EXPECT_NE(bytes(after.xmin), bytes(kDeep.xmin));
            EXPECT_NEAR(static_cast<double>(width / oldwidth), 1.0, 1e-12);
            break;
        case Did::readout:
            EXPECT_EQ(result, kCarryOn);
            EXPECT_EQ(zoom, 7.5f);
            expectedges(kDeep);
            EXPECT_EQ(lastclickx, 200);
            EXPECT_EQ(lastclicky, 100);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ModifierTest, testing::ValuesIn(kModifiers),
                         [](const testing::TestParamInfo<ModifierCase>& p) {
                             return testname(p.param.name);
                         });

// ---- Keys and buttons in one pass ----

TEST_F(CommandsTest, ACommandKeyWinsOverAButtonWhichWaitsForALaterPass) {
    click(320, 240, kLeft, 0);
    machine.typekey(0, kF5);
    EXPECT_EQ(command(), kRedraw);
    expectedges(kDefault);
    EXPECT_EQ(zoom, 2.0f);
    EXPECT_EQ(getmaxy(), 199);
    EXPECT_TRUE(platform::keybufferempty());

    machine.typekey(kTab);
    machine.setbuttons(kRight);
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(lastclickx, -1);  // the status line, not the readout
    EXPECT_NE(machine.lasttext.find("Zoom: 1X"), std::string::npos);
}

TEST_F(CommandsTest, AKeyThatIsNoCommandIsDroppedAndTheButtonActsInTheSamePass) {
    click(320, 240, kLeft, 0);
    machine.typekey('a');
    EXPECT_EQ(command(), kRedraw);
    EXPECT_EQ(zoom, 2.5f);
    EXPECT_EQ(elapsed(), 3000u);  // the pause alone: no second pass
    EXPECT_TRUE(platform::keybufferempty());
}

TEST_F(CommandsTest, AKeyThatIsNoCommandKeepsTheWaitGoingUntilACommand) {
    machine.typekey('a');
    machine.typekey(0, 59);  // F1
    machine.at(200, [this] { machine.typekey(kSpace); });
    const std::vector<std::uint8_t> unchanged = screenpixels();
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(elapsed(), 200u);
    EXPECT_EQ(countdifferences(screenpixels(), unchanged), 0);
    EXPECT_TRUE(platform::keybufferempty());
}

// The renderer hands a waiting key to the command handler at the start of a row; a key that
// is no command keeps it there, drawing nothing, until Space lets the picture go on.
TEST_F(CommandsTest, AKeyThatIsNoCommandHoldsTheDrawingUntilSpace) {
    long pixels = 0;
    std::uint64_t firstpixel = 0;
    machine.onputpixel = [&](int, int, int) {
        if (pixels++ == 0) firstpixel = machine.nowms();
    };
    std::vector<std::uint8_t> picture;
    machine.typekey('x');
    machine.at(5000, [this] { machine.typekey(kSpace); });
    machine.at(5500, [&] { picture = screenpixels(); });
    machine.at(6000, [this] { machine.typekey(0, kF7); });
    EXPECT_EQ(drawfractal(), kRedraw);
    EXPECT_EQ(pixels, 640 * 480);
    EXPECT_GE(firstpixel, 5000u);
    EXPECT_LT(firstpixel, 5010u);
    ASSERT_EQ(machine.bells.size(), 1u);
    EXPECT_EQ(machine.bells[0], firstpixel);

    // The same view drawn without the key.
    machine.onputpixel = nullptr;
    machine.at(machine.nowms() + 500, [&] {
        EXPECT_EQ(countdifferences(screenpixels(), picture), 0);
        machine.typekey(0, kF7);
    });
    EXPECT_EQ(drawfractal(), kRedraw);
    EXPECT_EQ(machine.bells.size(), 2u);
    EXPECT_EQ(picture[240 * 640 + 320], 0);  // the middle of the built-in view never escapes
    EXPECT_EQ(picture[0], 1);                // its top-left corner escapes at once: blue
}

// While nothing happens the passes rest: a millisecond each while the pointer moves, a few
// once it has been still for a while, so that a finished picture costs next to no processor.
TEST_F(CommandsTest, IdlePassesRest) {
    for (int n = 1; n < 1000; ++n)
        machine.atpoll(n, [this, n] { machine.movepointer(n % 2 ? 100 : 101, 100); });
    machine.atpoll(1000, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(elapsed(), 999u);

    machine.atpoll(machine.kbhitcalls + 2000, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_GT(elapsed(), 3u * 1999);
    EXPECT_LE(elapsed(), 4u * 1999);
}

// ---- The pause ----

TEST_F(CommandsTest, KeysTypedDuringThePauseWaitAndAClickInItIsNotSeen) {
    click(320, 240, kLeft, 0);
    machine.at(1000, [this] { machine.setbuttons(0); });
    machine.at(1500, [this] { machine.typekey(kTab); });
    machine.at(2000, [this] { machine.setbuttons(kLeft); });
    machine.at(2100, [this] { machine.setbuttons(0); });
    machine.at(2500, [this] {  // a click whose press and release come together
        machine.setbuttons(kLeft);
        machine.setbuttons(0);
    });
    machine.at(2600, [this] { machine.turnwheel(1); });
    ASSERT_EQ(command(), kRedraw);
    EXPECT_EQ(elapsed(), 3000u);
    EXPECT_FALSE(platform::keybufferempty());
    const Edges zoomed = edgesnow();
    setsteps();
    EXPECT_EQ(command(), kCarryOn);  // the Tab typed during the pause
    EXPECT_EQ(elapsed(), 0u);
    machine.at(machine.nowms() + 500, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);  // and nothing else
    expectedges(zoomed);
    EXPECT_EQ(zoom, 2.5f);
}

// A press and release that come together between two passes are one click all the same: the
// driver reports the press to the pass's reads.
TEST_F(CommandsTest, AClickOverBeforeThePassActsOnce) {
    machine.movepointer(320, 240);
    machine.setbuttons(kLeft);
    machine.setbuttons(0);
    ASSERT_EQ(command(), kRedraw);
    EXPECT_EQ(zoom, 2.5f);
    setsteps();
    mouse().show();
    machine.at(machine.nowms() + 10, [this] {
        machine.movepointer(200, 100);
        machine.setbuttons(kRight);
        machine.setbuttons(0);
    });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(lastclickx, 200);  // the readout
    machine.at(machine.nowms() + 500, [this] { machine.typekey(kSpace); });
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(zoom, 2.5f);
}

// ---- Coordinate readout ----

struct ReadoutCase {
    int x, y;
    const char* text;
};

const ReadoutCase kReadouts[] = {
    {0, 0, "(-1 + 1.2i)"},
    {320, 240, "(0.6 + 0i)"},  // the product form gives exactly 0
                               // on the axis
    {639, 479, "(2.195 - 1.195i)"},
    {100, 300, "(-0.5 - 0.3i)"},
    {5, 239, "(-0.975 + 0.005i)"},
};

class ReadoutTest : public CommandsTest, public testing::WithParamInterface<ReadoutCase> {};

TEST_P(ReadoutTest, ShowsThePointInTheStatusStrip) {
    const ReadoutCase& c = GetParam();
    paint(3);
    click(c.x, c.y, kRight, 0);
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(machine.lasttext, c.text);
    const std::vector<std::uint8_t> drawn = screenpixels();
    EXPECT_EQ(countdifferences(drawn, stripdrawing(c.text)), 0);
    EXPECT_EQ(lastclickx, c.x);
    EXPECT_EQ(lastclicky, c.y);
    const platform::PointerState pointer = platform::pointerstate();
    EXPECT_TRUE(pointer.visible);
    EXPECT_EQ(pointer.x, c.x);
    EXPECT_EQ(pointer.y, c.y);
    EXPECT_EQ(elapsed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Points, ReadoutTest, testing::ValuesIn(kReadouts));

TEST_F(CommandsTest, ReadoutIsSkippedAtTheSamePlaceUntilAStatusLine) {
    paint(3);
    click(40, 50, kRight, 0);
    ASSERT_EQ(command(), kCarryOn);
    const std::vector<std::uint8_t> first = screenpixels();

    paint(3);
    const std::vector<std::uint8_t> painted = screenpixels();
    EXPECT_EQ(command(), kCarryOn);  // button still held, same place: nothing drawn
    EXPECT_EQ(countdifferences(screenpixels(), painted), 0);

    machine.movepointer(41, 50);  // a new place is drawn at once
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(machine.lasttext, "(-0.795 + 0.95i)");
    machine.movepointer(40, 50);
    EXPECT_EQ(command(), kCarryOn);

    machine.typekey(kTab);
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
    paint(3);
    EXPECT_EQ(command(), kCarryOn);  // drawn again after the status line
    EXPECT_EQ(countdifferences(screenpixels(), first), 0);
}

// ---- Status line ----

std::string statusline(const char* magnification) {
    return std::string("X-Min: -1   Y-Min: -1.2i   \x7F") + "X: 3.2   \x7F" +
           "Y: 2.4i   Zoom: " + magnification + "X";
}

TEST_F(CommandsTest, StatusLineOfTheBuiltInView) {
    paint(3);
    machine.typekey(kTab);
    EXPECT_EQ(command(), kCarryOn);
    const std::string text = machine.lasttext;
    EXPECT_EQ(text, "X-Min: -1   Y-Min: -1.2i   \x7FX: 3.2   \x7FY: 2.4i   Zoom: 1X");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\x7F'), 2);
    const std::vector<std::uint8_t> drawn = screenpixels();
    EXPECT_EQ(countdifferences(drawn, stripdrawing(text)), 0);
    EXPECT_TRUE(platform::pointerstate().visible);
}

struct StatusCase {
    float zoom;
    std::string magnification;
};

class StatusLineTest : public CommandsTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, ShowsTheMagnification) {
    zoom = GetParam().zoom;
    machine.typekey(kTab);
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(machine.lasttext, statusline(GetParam().magnification.c_str()));
}

// 4^298 = 2^596 printed with every digit.
std::string digitsoftwopower(int n) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::ldexp(1.0, n));
    return buffer;
}

INSTANTIATE_TEST_SUITE_P(
    Levels, StatusLineTest,
    testing::Values(StatusCase{1.5f, "0.5"}, StatusCase{2.0f, "1"}, StatusCase{2.5f, "2"},
                    StatusCase{4.0f, "16"}, StatusCase{1.0f, "0.2"},
                    StatusCase{300.0f, digitsoftwopower(596)},
                    StatusCase{-FLT_MAX, "0.0"},  // too small for a double: 0
                    // Beyond the doubles the magnification is shown as a power of 4.
                    StatusCase{514.0f, "4^512"}, StatusCase{FLT_MAX, "4^3.4028235e+38"}));

// A line longer than gprintf's buffer is cut at its size.
TEST_F(CommandsTest, StatusLinePastTheBufferIsCut) {
    zoom = 400.0f;
    machine.typekey(kTab);
    EXPECT_EQ(command(), kCarryOn);
    const std::string full = statusline(digitsoftwopower(796).c_str());
    ASSERT_GT(full.size(), 256u);
    EXPECT_EQ(machine.lasttext, full.substr(0, 256));
}

// ---- Screen modes ----

struct ModeCase {
    int scan;
    float width, height;
};

class ModeTest : public CommandsTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, SwitchesAtOnceWithoutFrameOrPause) {
    const ModeCase& c = GetParam();
    setmode(c.scan == kF7 ? VGALO : VGAHI);
    lastclickx = 5;
    lastclicky = 6;
    machine.typekey(0, c.scan);
    EXPECT_EQ(command(), kRedraw);
    EXPECT_EQ(scrwidth, c.width);
    EXPECT_EQ(scrheight, c.height);
    EXPECT_EQ(getmaxy() + 1, static_cast<int>(c.height));
    EXPECT_EQ(elapsed(), 0u);
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
    expectedges(kDefault);
    EXPECT_EQ(countdifferences(screenpixels(), std::vector<std::uint8_t>(640 * c.height, 0)), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ModeTest,
                         testing::Values(ModeCase{kF5, 640, 200}, ModeCase{kF6, 640, 350},
                                         ModeCase{kF7, 640, 480}));

// ---- Built-in view ----

TEST_F(CommandsTest, F10BringsBackTheBuiltInViewAfterALoadedOne) {
    setview(kDeep);
    zoom = 12.5f;
    lastclickx = 5;
    lastclicky = 6;
    cleardevice();
    machine.typekey(0, kF10);
    EXPECT_EQ(command(), kRedraw);
    EXPECT_EQ(bytes(view.xmin), "00 00 00 00 00 00 00 80 FF BF ");
    EXPECT_EQ(bytes(view.ymax), "00 98 99 99 99 99 99 99 FF 3F ");
    EXPECT_EQ(bytes(view.xmax), "00 D0 CC CC CC CC CC 8C 00 40 ");
    EXPECT_EQ(bytes(view.ymin), "00 98 99 99 99 99 99 99 FF BF ");
    EXPECT_EQ(zoom, 2.0f);
    const std::vector<std::uint8_t> drawn = screenpixels();
    EXPECT_EQ(countdifferences(drawn, framedrawing(15, DOTTED_LINE, THICK_WIDTH, 0, 0, 639, 479)),
              0);
    EXPECT_FALSE(platform::pointerstate().visible);
    EXPECT_EQ(elapsed(), 3000u);
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
}

// --pause sets the pause after every view command; the frame is drawn all the same.
TEST_F(CommandsTest, ThePauseIsWhatPauseAsks) {
    for (const unsigned ms : {0u, 300u, 2750u}) {
        SCOPED_TRACE(ms);
        viewpausems = ms;
        cleardevice();
        machine.typekey(0, kF10);
        EXPECT_EQ(command(), 2);
        EXPECT_EQ(elapsed(), ms);
        const std::vector<std::uint8_t> f10 = screenpixels();
        EXPECT_EQ(countdifferences(f10, framedrawing(15, DOTTED_LINE, THICK_WIDTH, 0, 0, 639, 479)),
                  0);
        cleardevice();
        click(320, 240, kLeft, 0);
        EXPECT_EQ(command(), 2);
        machine.setbuttons(0);
        EXPECT_EQ(elapsed(), ms);
        const std::vector<std::uint8_t> zoomed = screenpixels();
        EXPECT_EQ(
            countdifferences(zoomed, framedrawing(15, SOLID_LINE, NORM_WIDTH, 160, 120, 480, 360)),
            0);
        setsteps();
    }
}

// ---- Space, F2, Esc ----

TEST_F(CommandsTest, SpaceGoesOnWithNothingChanged) {
    paint(3);
    const std::vector<std::uint8_t> painted = screenpixels();
    click(320, 240, kLeft, 0);
    machine.typekey(kSpace);
    EXPECT_EQ(command(), kCarryOn);
    expectedges(kDefault);
    EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
    EXPECT_EQ(elapsed(), 0u);
}

TEST_F(CommandsTest, F2SavesTheViewInTheProgramsDirectoryAndGoesOn) {
    const ScratchDir dir("quor-commands");
    progdir = dir.string();
    setview(kDeep);
    zoom = 7.5f;
    paint(3);
    const std::vector<std::uint8_t> painted = screenpixels();
    machine.typekey(0, kF2);
    EXPECT_EQ(command(), kCarryOn);
    EXPECT_EQ(countdifferences(screenpixels(), painted), 0);

    std::ifstream file(dir / "QUOR0001.QRG", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(file)), {});
    std::string want;
    for (const Real v : {kDeep.xmin, kDeep.ymax, kDeep.xmax, kDeep.ymin})
        want.append(reinterpret_cast<const char*>(&v), 10);
    const float z = 7.5f;
    want.append(reinterpret_cast<const char*>(&z), 4);
    EXPECT_EQ(saved, want);
}

// Shift+F2 saves the view as F2 does and its picture beside it at the screen's size: the bytes
// quor-render writes for that view in that mode. An older picture with the number is kept.
TEST_F(CommandsTest, ShiftF2SavesThePictureThatQuorRenderWrites) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const ScratchDir dir("quor-commands");
    progdir = dir.string();
    auto contents = [](const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    const struct {
        int mode;
        const Edges* edges;
        float zoom;
    } cases[] = {{VGAHI, &kDefault, 2.0f}, {VGAMED, &kDeep, 7.5f}, {VGALO, &kDeep, 7.5f}};
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        setmode(c.mode);
        setview(*c.edges);
        zoom = c.zoom;
        paint(3);
        const std::vector<std::uint8_t> painted = screenpixels();
        machine.typekey(0, 85);  // Shift+F2
        EXPECT_EQ(command(), 1);
        EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
        char name[16];
        std::snprintf(name, sizeof name, "QUOR%04d", ++number);
        const std::filesystem::path view = dir / (std::string(name) + ".QRG");
        const std::filesystem::path picture = dir / (std::string(name) + ".png");
        const std::filesystem::path reference = dir / "reference.png";
        const std::string render = "cd '" + dir.string() + "' && '" + QUOR_BUILD_DIR +
                                   "/quor-render' --mode " + std::to_string(c.mode) + " -o '" +
                                   reference.string() + "' '" + view.string() + "'";
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
        EXPECT_EQ(contents(picture), contents(reference));
        EXPECT_GT(contents(picture).size(), 100u);
        std::filesystem::remove(reference);
    }
    // A picture that has the next number already stays, and the pair takes the number after:
    // never a view beside another view's picture.
    std::ofstream(dir / "QUOR0004.png") << "mine";
    machine.typekey(0, 85);
    EXPECT_EQ(command(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "QUOR0004.QRG"));
    EXPECT_EQ(contents(dir / "QUOR0004.png"), "mine");
    EXPECT_TRUE(std::filesystem::exists(dir / "QUOR0005.QRG"));
    EXPECT_GT(contents(dir / "QUOR0005.png").size(), 100u);
    EXPECT_NE(machine.title.find("saved " + dir.string() + "/QUOR0005.QRG and .png"),
              std::string::npos)
        << machine.title;
}

// ---- Backspace ----

// Three zooms and a recentre (a mode change between them is no step), then Backspace after
// Backspace gives back each view before them, its 44 bytes as F2 saves them, drawn at once
// with no frame and no pause; at the first view it does nothing.
TEST_F(CommandsTest, BackspaceStepsBackThroughTheViewCommands) {
    const ScratchDir dir("quor-commands");
    progdir = dir.string();
    auto save = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
        machine.typekey(0, kF2);
        EXPECT_EQ(command(), 1);
        std::ifstream file(dir / "QUOR0001.QRG", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), {});
    };
    setview(kDeep);
    zoom = 7.5f;
    std::vector<std::string> views = {save()};
    const struct {
        int x, y, buttons;
        std::uint8_t shift;
    } steps[] = {{100, 100, kLeft, 0},
                 {500, 300, kLeft, kCtrl},
                 {0, 0, kLeft, kAlt},
                 {480, 240, kRight, kCtrl}};
    for (const auto& step : steps) {
        click(step.x, step.y, step.buttons, step.shift);
        EXPECT_EQ(command(), 2);
        machine.setbuttons(0);
        setsteps();
        views.push_back(save());
        if (views.size() == 3) {
            machine.typekey(0, kF5);
            EXPECT_EQ(command(), 2);
            setmode(VGALO);
        }
    }
    for (std::size_t i = 1; i < views.size(); ++i) EXPECT_NE(views[i], views[i - 1]);
    for (std::size_t i = views.size() - 1; i-- > 0;) {
        SCOPED_TRACE(i);
        paint(3);
        const std::vector<std::uint8_t> painted = screenpixels();
        machine.typekey(8);
        EXPECT_EQ(command(), 2);
        EXPECT_EQ(elapsed(), 0u);
        EXPECT_EQ(countdifferences(screenpixels(), painted), 0);
        EXPECT_EQ(scrheight, 200.0f);  // the mode stays
        setsteps();
        EXPECT_EQ(save(), views[i]);
    }
    machine.typekey(8);
    EXPECT_EQ(command(), 1);
    EXPECT_EQ(save(), views[0]);

    // Back past F10, the title names the file the view came from again.
    title.viewfile = "deep.QRG";
    title.fromfile = true;
    machine.typekey(0, kF10);
    EXPECT_EQ(command(), 2);
    EXPECT_EQ(windowtitletext().rfind("built-in view | 1X", 0), 0u) << windowtitletext();
    machine.typekey(8);
    EXPECT_EQ(command(), 2);
    EXPECT_EQ(windowtitletext().rfind("deep.QRG | 2048X", 0), 0u) << windowtitletext();
}

// The history keeps the last 10,000 views: memory stays bounded however long the session.
TEST_F(CommandsTest, BackspaceRemembersTheLast10000Views) {
    viewpausems = 0;
    zoom = 1.5f;  // marks the first view, which falls out of the history
    for (int i = 0; i < 10'001; ++i) {
        machine.typekey(0, kF10);
        ASSERT_EQ(command(), 2);
    }
    int back = 0;
    for (;;) {
        machine.typekey(8);
        if (command() != 2) break;
        ++back;
    }
    EXPECT_EQ(back, 10'000);
    EXPECT_EQ(zoom, 2.0f);
}

TEST_F(CommandsTest, EscEndsTheProgramWithStatus0) {
    machine.typekey(kEsc);
    try {
        handleinput();
        FAIL() << "Esc returned";
    } catch (const platform::ProgramExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_FALSE(platform::screen().active);
}

}  // namespace
