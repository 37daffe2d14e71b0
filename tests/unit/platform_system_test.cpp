// The floating-point traps and their messages, the fatal stop, the directories.
#include <fenv.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/system.h"
#include "tests/support/emulation.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Volatile, so that the compiler can neither work out a faulting operation beforehand nor drop it:
// the trap has to happen at run time. The long doubles exercise the x87, the doubles below SSE on
// x86-64.
volatile long double zero = 0.0L, one = 1.0L, three = 3.0L, minusone = -1.0L;
volatile long double largest = LDBL_MAX, smallest = LDBL_MIN;
volatile long double sink;
volatile double dzero = 0.0, done = 1.0, dsink;

// The unit's own traps and control word are the x87's (and SSE's); ARM64's unit does not trap,
// and arithmetic on the plane is done in software there, whose traps are tested below.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool kTrappingUnit = true;
#else
constexpr bool kTrappingUnit = false;
#endif
// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper, and the test would go on.
#define SKIP_WITHOUT_TRAPPING_UNIT()                                                      \
    if (!kTrappingUnit)                                                                   \
    GTEST_SKIP() << "the floating-point unit of this processor does not trap: the x87's " \
                    "traps and control word are tested on x86-64"

// Written straight to the descriptor, so no buffer can hide it: if exit handlers run, this line
// shows in the child's standard error and the exact match fails.
void markexit() {
    static const char kText[] = "exit handlers ran\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
}

// Standard error exactly, not a pattern.
::testing::Matcher<const std::string&> exactly(const std::string& text) {
    // EXPECT_EXIT takes a bare string as a regular expression found anywhere in the output, which
    // would let extra text pass.
    return ::testing::Matcher<const std::string&>(text);
}

// A floating-point trap's stop: its message, then the fatal stop's.
::testing::Matcher<const std::string&> stopswith(const std::string& error) {
    return exactly("Floating point error: " + error + ".\nAbnormal program termination\r\n");
}

// Called inside the death tests' child processes, so nothing set here reaches the other tests. The
// handlers go in before the traps, so that no trap can arrive without one.
void armed() {
    std::atexit(markexit);
    platform::installfatalhandlers();
    platform::enablefputraps();
}

struct Fault {
    const char* name;
    void (*fault)();
    const char* message;
};

TEST(FloatingPointDeathTest, EachTrapWritesItsMessageAndStopsWithStatus3) {
    SKIP_WITHOUT_TRAPPING_UNIT();
    const Fault faults[] = {
        {"0/0", [] { sink = zero / zero; }, "Domain"},
        {"sqrt(-1)", [] { sink = sqrtl(minusone); }, "Domain"},
        {"1/0", [] { sink = one / zero; }, "Divide by 0"},
        {"largest*2", [] { sink = largest * 2; }, "Overflow"},
        {"double 1/0", [] { dsink = done / dzero; }, "Divide by 0"},
    };
    // Each fault gets a child of its own. One that fails to trap reaches std::exit(0), which
    // misses on both counts: status 0, and markexit's line on standard error.
    for (const auto& f : faults) {
        EXPECT_EXIT(
            {
                armed();
                f.fault();
                std::exit(0);
            },
            ::testing::ExitedWithCode(3), stopswith(f.message))
            << f.name;
    }
}

// The square of the smallest normal number underflows and 1/3 is inexact. _Exit skips markexit, so
// a run without traps leaves standard error empty.
TEST(FloatingPointDeathTest, UnderflowAndPrecisionLossDoNotTrap) {
    SKIP_WITHOUT_TRAPPING_UNIT();
    EXPECT_EXIT(
        {
            armed();
            sink = smallest * smallest;
            sink = one / three;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), exactly(""));
}

// The overflow after the nested guard has gone shows that the inner one does not turn the traps
// back on early. Outside, 1 + 1 must pass and 1/0 must stop the child, so the message is the
// division's, not "Domain" or "Overflow".
TEST(FloatingPointDeathTest, TrapsOffForLibraryCodeAndBackAfter) {
    SKIP_WITHOUT_TRAPPING_UNIT();
    // The NaN made inside leaves a flag set: it must not trap on the next operation outside.
    EXPECT_EXIT(
        {
            armed();
            {
                platform::FpuTrapsOff off;
                sink = zero / zero;
                sink = one / zero;
                { platform::FpuTrapsOff nested; }
                sink = largest * 2;
            }
            sink = one + one;
            sink = one / zero;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(3), stopswith("Divide by 0"));
}

// Arithmetic done in software stops the program through fptrap, with the handler's messages.
TEST(FloatingPointDeathTest, SoftwareTrapsStopAsTheUnitsDo) {
    const struct {
        unsigned exceptions;
        const char* message;
    } traps[] = {{platform::kFpInvalid, "Domain"},
                 {platform::kFpDivideByZero, "Divide by 0"},
                 {platform::kFpOverflow, "Overflow"}};
    // Neither handlers nor traps are set up first: fptrap must stop the program by itself, on any
    // processor.
    for (const auto& t : traps) {
        EXPECT_EXIT(
            {
                std::atexit(markexit);
                platform::fptrap(t.exceptions);
            },
            ::testing::ExitedWithCode(3), stopswith(t.message))
            << t.message;
    }
}

TEST(FloatingPointTest, SoftwareTrapsFollowEnablingAndMasking) {
    // Static, so that the lambda can use it without a capture.
    static constexpr unsigned kAll =
        platform::kFpInvalid | platform::kFpDivideByZero | platform::kFpOverflow;
    // On a thread of its own, so that the traps end with it.
    std::thread([] {
        EXPECT_EQ(0u, platform::enabledfptraps());
        platform::enablefputraps();
        EXPECT_EQ(kAll, platform::enabledfptraps());
        {
            platform::FpuTrapsOff off;
            EXPECT_EQ(0u, platform::enabledfptraps());
            { platform::FpuTrapsOff nested; }
            // The nested guard puts back what it found, which was no traps; only the outer one's
            // end restores all three.
            EXPECT_EQ(0u, platform::enabledfptraps());
        }
        EXPECT_EQ(kAll, platform::enabledfptraps());
    }).join();
    // Enabling on the other thread must not have changed this one.
    EXPECT_EQ(0u, platform::enabledfptraps());
}

TEST(FloatingPointTest, ControlWordAfterEnabling) {
    SKIP_WITHOUT_TRAPPING_UNIT();
    platform::enablefputraps();
    std::uint16_t control = 0;
#if defined(__x86_64__) || defined(__i386__)
    // The comparison below keeps the exception masks, precision and rounding. In 0x0332, 0x0300 is
    // the 64-bit precision with rounding to nearest, and 0x32 sets mask bits 1, 4 and 5, leaving
    // 0, 2 and 3 clear.
    asm volatile("fnstcw %0" : "=m"(control));
#endif
    const int enabled = fegetexcept();
    // Off before the checks, so that neither they nor later tests in this process run with the
    // unit's traps on.
    fedisableexcept(FE_ALL_EXCEPT);
    // 64-bit significands, round to nearest; invalid, zero-divide and overflow unmasked,
    // denormal, underflow and precision masked.
    EXPECT_EQ(control & 0x0F3F, 0x0332);
    EXPECT_EQ(enabled, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);  // x87 and SSE alike
}

// Two texts must stay away: markexit's line, and the one held in the full buffer, which an
// ordinary exit would flush.
TEST(FatalStopDeathTest, WritesThirtyBytesAndSkipsExitHandlersAndFlushing) {
    EXPECT_EXIT(
        {
            std::atexit(markexit);
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("buffered, never flushed\n", stderr);
            platform::fatalstop();
        },
        ::testing::ExitedWithCode(3), exactly("Abnormal program termination\r\n"));
}

// The working directory belongs to the whole process, so each test returns to where it began. The
// destructor's body runs before the members go, so the process has left the scratch directory by
// then. root_ refers into scratch_ and must stay declared after it.
class Directories : public ::testing::Test {
  protected:
    Directories() : start_(fs::current_path()) {}
    ~Directories() override { fs::current_path(start_); }
    fs::path start_;
    const ScratchDir scratch_{"quor-dirs"};
    const fs::path& root_ = scratch_.path();
};

TEST_F(Directories, CurrentDirectoryHasNoLengthLimit) {
    fs::path deep = root_;
    // Ten names of 30 characters, each with its slash, add 310 to the root's length.
    for (int i = 0; i < 10; ++i) deep /= std::string(30, static_cast<char>('a' + i));
    fs::create_directories(deep);
    ASSERT_GT(deep.string().size(), 300u);
    EXPECT_TRUE(platform::changedir(deep.string()));
    EXPECT_EQ(platform::currentdir(), deep.string());
    EXPECT_FALSE(platform::changedir((root_ / "missing").string()));
    // A failed change leaves the directory as it was.
    EXPECT_EQ(platform::currentdir(), deep.string());
    EXPECT_TRUE(platform::changedir("/"));
    EXPECT_EQ(platform::currentdir(), "/");
}

TEST_F(Directories, ExecutableDirectoryIsWhereTheExecutableLives) {
    SKIP_UNDER_EMULATION("under qemu-user the running executable is the emulator");
    EXPECT_EQ(platform::executabledir(),
              fs::canonical(fs::path(QUOR_BUILD_DIR) / "tests").string());

    // Started through a link of another name, from another directory.
    const fs::path tool = fs::canonical(fs::path(QUOR_BUILD_DIR) / "platform_consoledemo");
    // The first line expected back is the directory of the link's target, the second that of the
    // link, where the shell has gone.
    fs::create_symlink(tool, root_ / "q");
    const std::string command = "cd '" + root_.string() + "' && ./q dirs";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[4096];
    std::string text;
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
    // Zero only if both the cd and the program succeeded, because of the && between them.
    EXPECT_EQ(pclose(out), 0);
    EXPECT_EQ(text, tool.parent_path().string() + "\n" + fs::canonical(root_).string() + "\n");
}

}  // namespace
