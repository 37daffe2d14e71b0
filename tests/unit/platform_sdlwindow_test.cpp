// The SDL window back end from the program's side: with the program's floating-point traps on,
// the window opens, shows pictures, changes mode, beeps and closes without a trap, and SDL's
// invisible drivers never pass for a display. Uses the X display when there is one (the window
// test runs this under Xvfb), SDL's offscreen driver otherwise.
#include <fenv.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/sdl_backend.h"
#include "platform/system.h"

namespace platform {
namespace {

constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

bool xdisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

class SdlWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!xdisplay()) {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            SdlBackend::allowinvisibledisplay(true);
        }
        setbackend(&backend_);
        installfatalhandlers();  // a trap would end the test with "Floating point error"
    }
    void TearDown() override {
        fedisableexcept(FE_ALL_EXCEPT);
        SdlBackend::allowinvisibledisplay(false);
        unsetenv("SDL_VIDEODRIVER");
    }
    SdlBackend backend_;
};

void mouse(int function, int x = 0, int y = 0) {
    MouseRegs regs;
    regs.ax = static_cast<std::uint16_t>(function);
    regs.cx = static_cast<std::uint16_t>(x);
    regs.dx = static_cast<std::uint16_t>(y);
    mousedriver(regs);
}

TEST_F(SdlWindowTest, RunsWithTheProgramsTrapsOn) {
    enablefputraps();
    ASSERT_TRUE(backend_.hasdisplay());
    for (int round = 0; round < 2; ++round) {
        int driver = VGA;
        int mode = VGAHI;
        initgraph(&driver, &mode, "");
        mouse(0);
        mouse(1);
        for (int colour = 0; colour < 16; ++colour) {
            setfillstyle(SOLID_FILL, colour);
            bar(colour * 40, 0, colour * 40 + 39, 100);
        }
        mouse(4, 100, 100);  // a visible pointer moved by the program: the window warps
        backend_.bell();
        backend_.sleepms(100);
        setgraphmode(VGALO);
        line(0, 0, 639, 199);
        backend_.sleepms(100);
        setgraphmode(VGAMED);
        backend_.sleepms(100);
        closegraph();
    }
    EXPECT_EQ(fegetexcept(), kTraps) << "the program's traps must be back after each SDL call";
}

TEST_F(SdlWindowTest, BellAndDisplayProbeSayNothingOnStderr) {
    ::testing::internal::CaptureStderr();
    const bool display = backend_.hasdisplay();
    int driver = VGA;
    int mode = VGAHI;
    if (display) initgraph(&driver, &mode, "");
    backend_.bell();
    backend_.sleepms(300);
    if (display) closegraph();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(SdlInvisibleDriver, IsNoDisplayUnlessATestAsks) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::testing::internal::CaptureStderr();
    {
        SdlBackend backend;
        setbackend(&backend);
        EXPECT_FALSE(backend.hasdisplay());
        EXPECT_FALSE(backend.pointerpresent());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    unsetenv("SDL_VIDEODRIVER");
}

TEST(SdlInvisibleDriver, NoDisplayAtAllIsNoDisplay) {
    const std::string saved = xdisplay() ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedwayland = wayland != nullptr ? wayland : "";
    unsetenv("WAYLAND_DISPLAY");
    {
        SdlBackend backend;
        setbackend(&backend);
        EXPECT_FALSE(backend.hasdisplay());
    }
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    if (!savedwayland.empty()) setenv("WAYLAND_DISPLAY", savedwayland.c_str(), 1);
}

}  // namespace
}  // namespace platform
