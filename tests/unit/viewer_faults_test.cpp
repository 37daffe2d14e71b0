// Faults inside the program's own process. A signal that ends the program in the middle of
// saving a view must not leave a half-written range file behind: the save is intercepted so
// that the signal arrives, every time, when the file is written and about to take its name.
// And the commands, with the floating-point traps on, at views as far out as a user can take
// them.
#include <fenv.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/graphics.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "viewer/commands.h"
#include "viewer/rangefile.h"
#include "viewer/view.h"

namespace {

// When set, the next sync of a file sends this signal to the process, as a user's kill or a
// closing terminal might: the save syncs the file once it is written, before it names it.
volatile int signalatsync = 0;

}  // namespace

// Stands in for the C library's fsync for the code of this test program: every call goes
// through unchanged, except the one the test arms.
extern "C" int fsync(int fd) {
    const int signal = signalatsync;
    if (signal != 0) {
        signalatsync = 0;
        kill(getpid(), signal);
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& dir) {
    std::string listing;
    for (const auto& entry : fs::directory_iterator(dir)) {
        listing += entry.path().filename().string() + " " +
                   std::to_string(fs::file_size(entry.path())) + "; ";
    }
    return listing;
}

class InterruptedSave : public testing::TestWithParam<int> {
  protected:
    const ScratchDir scratch{"quor-faults"};
    const fs::path& dir = scratch.path();
};

TEST_P(InterruptedSave, LeavesNoHalfWrittenFile) {
    const int signal = GetParam();
    std::ofstream(dir / "QUOR0001.QRG", std::ios::binary) << std::string(44, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::installfatalhandlers();  // the program's: terminal put back, then the signal
        resetviewstate();
        progdir = dir.string();
        signalatsync = signal;
        std::string reason;
        writerangefile(&reason);
        _exit(0);  // the signal should have ended it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal " << signal << " did not end the save";
    EXPECT_EQ(WTERMSIG(status), signal);
    // The file there before, and at most a whole new one.
    const std::string listing = contents(dir);
    EXPECT_TRUE(listing == "QUOR0001.QRG 44; " || listing == "QUOR0001.QRG 44; QUOR0002.QRG 44; " ||
                listing == "QUOR0002.QRG 44; QUOR0001.QRG 44; ")
        << listing;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSave, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// From zoom level 2^24 up, a zoom-out no longer lowers the level (2^24 - 0.5 rounds back to
// 2^24), so Alt and a click always zooms out and the edges double with every click. They stop
// at the largest edges a range file may hold, where the click is refused like one at 0.5X.
TEST(ExtremeViews, EndlessZoomOutStopsAtTheLargestEdgesWithTheTrapsOn) {
    using std::fabs;  // and the software real's own
    platform::MemoryBackend machine;
    machine.idlepolls = 50;  // a refused click waits for a while, then the test goes on
    resetviewstate();
    startmouse();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    mouse().setmode(2);
    scrwidth = 640.0f;
    scrheight = 480.0f;
    zoom = 16777216.0f;
    platform::enablefputraps();
    auto picture = [] {  // what the renderer sets for each new picture
        view.xstep = (view.xmax - view.xmin) / scrwidth;
        view.ystep = (view.ymax - view.ymin) / scrheight;
        mouse().show();
    };
    auto command = [&](int buttons, std::uint8_t shift, int key = 0) -> int {
        machine.movepointer(639, 479);
        machine.setshift(shift);
        machine.setbuttons(buttons);
        if (key != 0) machine.typekey(key);
        int result = kNoCommand;
        try {
            result = handleinput();
        } catch (const platform::ScriptExhausted&) {
        }
        machine.setbuttons(0);
        machine.setshift(0);
        if (result == kRedraw) picture();
        return result;
    };

    picture();
    int accepted = 0;
    while (accepted < 2000 && command(1, 8) == kRedraw) ++accepted;
    // 1.6 * 2^995 is the last half-width within 1e300.
    EXPECT_EQ(accepted, 995);
    EXPECT_EQ(zoom, 16777216.0f);
    EXPECT_LE(fabs(view.xmin), kLargestEdge);
    EXPECT_LE(fabs(view.xmax), kLargestEdge);
    EXPECT_LE(fabs(view.ymin), kLargestEdge);
    EXPECT_LE(fabs(view.ymax), kLargestEdge);

    // There every other command still works, and none traps.
    EXPECT_EQ(command(0, 0, 9), kCarryOn);
    EXPECT_NE(machine.lasttext.find("Zoom: 4^16777214X"), std::string::npos) << machine.lasttext;
    EXPECT_EQ(command(2, 0), kCarryOn);  // the readout at the corner
    EXPECT_EQ(machine.lasttext.substr(0, 1), "(") << machine.lasttext;
    command(2, 4);  // recentring on the corner: refused, or a view that stays within
    EXPECT_LE(fabs(view.xmax), kLargestEdge);
    EXPECT_EQ(command(1, 4 | 2), kRedraw);  // zoom in by 16
    EXPECT_EQ(zoom, 16777218.0f);
    EXPECT_EQ(command(0, 0, 9), kCarryOn);

    // A view as wide as a range file may hold: zooming in near its edge would reach past the
    // limits (the new view is centred on the click), and is refused; in the middle it is not.
    view = {-kLargestEdge, kLargestEdge, kLargestEdge, -kLargestEdge, 0, 0};
    zoom = 7.0f;
    picture();
    EXPECT_EQ(command(1, 0), kNoCommand);
    EXPECT_EQ(view.xmax, kLargestEdge);
    EXPECT_EQ(zoom, 7.0f);
    machine.movepointer(320, 240);
    machine.setbuttons(1);
    EXPECT_EQ(handleinput(), kRedraw);
    EXPECT_EQ(zoom, 7.5f);

    fedisableexcept(FE_ALL_EXCEPT);
    feclearexcept(FE_ALL_EXCEPT);
    closegraph();
    stopmouse();
}

}  // namespace
