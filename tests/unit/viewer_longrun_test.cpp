// A long session on the test double: thousands of commands (keys, clicks with every modifier,
// mode switches, readouts, status lines, saves, F10), most of them interrupting a picture, with
// the rows computed on two worker threads. What the program holds must not grow with the
// length of the session: the heap while a finished picture waits, and the open file handles,
// are the same at the end as after a warm-up. Prints the figures.
#include <dirent.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>

#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"
#include "viewer/view.h"

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ASAN 1
#endif
#endif
#ifdef QUOR_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fs = std::filesystem;

// Every block the program takes from the free store, counted exactly: the allocator's own
// figure also moves with the blocks it keeps cached for reuse.
namespace {

struct Heap {
    long long blocks, bytes;  // the program's own blocks
    long long arena;          // the C allocator's figure, for the record
};

Heap heapinuse() {
#ifdef QUOR_ASAN
    const auto arena = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const auto arena = static_cast<long long>(mallinfo2().uordblks);
#endif
    return {liveblocks(), livebytes(), arena};
}

int openhandles() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
    return n - 1;  // the directory being read
}

constexpr int kTab = 9, kEsc = 27, kSpace = 32;
constexpr int kF2 = 60, kF5 = 63, kF6 = 64, kF7 = 65, kF10 = 68;
constexpr std::uint8_t kRightShift = 1, kLeftShift = 2, kCtrl = 4, kAlt = 8;
constexpr int kMostSaves = 60;

struct Figures {
    int commands = 0;
    int saves = 0;
    int pictures = 0;  // finished: the bell sounded
    Heap heapfirst{-1, -1, -1}, heaplast{-1, -1, -1};
    int waits = 0;  // samples taken while a finished 640x200 picture waits
};

// The test double as a restless user: at every keyboard poll (a row being drawn, a pass of the
// wait) it may give a command, mostly soon enough to interrupt the picture, now and then late
// enough for the picture to end. Deep views cost time, so past a few zoom levels it goes back.
class Session : public platform::MemoryBackend {
  public:
    Session(int commands, Figures& figures, unsigned seed)
        : budget_(commands), figures_(figures), random_(seed) {
        idlelimitms = 10'000;
    }

    // After warming up, the heap is sampled each time a finished picture waits at 640x200.
    bool sampling = false;

    void polled() override {
        MemoryBackend::polled();
        if (bells.size() != bellsseen_) {
            bellsseen_ = bells.size();
            ++figures_.pictures;
            if (sampling && getmaxy() == 199) {
                const Heap heap = heapinuse();
                if (figures_.waits == 0) figures_.heapfirst = heap;
                figures_.heaplast = heap;
                ++figures_.waits;
            }
            bells.clear();
            bellsseen_ = 0;
        }
        if (releasebuttons_) {
            setbuttons(0);
            setshift(0);
            releasebuttons_ = false;
            return;
        }
        if (--gap_ > 0) return;
        if (figures_.commands >= budget_) {
            platform::keybufferclear();
            typekey(kEsc);
            gap_ = 1'000'000;
            return;
        }
        gap_ = pick(12) == 0 ? 220 + pick(200) : 1 + pick(12);
        act();
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    void click(int buttons, std::uint8_t shift) {
        movepointer(pick(640), pick(getmaxy() + 1));
        setshift(shift);
        setbuttons(buttons);
        releasebuttons_ = true;
        ++figures_.commands;
    }

    void key(int ascii, int scan) {
        typekey(ascii, scan);
        ++figures_.commands;
    }

    void act() {
        if (zoom > 9.0f) {  // back out of deep views: they take long to draw
            pick(2) == 0 ? key(0, kF10) : click(1, kAlt);
            return;
        }
        const int what = pick(100);
        if (what < 14) {
            click(1, 0);
        } else if (what < 18) {
            click(1, kCtrl);
        } else if (what < 20) {
            click(1, kCtrl | (pick(2) ? kLeftShift : kRightShift));
        } else if (what < 32) {
            click(1, kAlt);
        } else if (what < 44) {
            click(2, pick(2) ? kAlt : 0);
        } else if (what < 49) {
            click(2, kCtrl);
        } else if (what < 58) {
            key(kTab, 15);
        } else if (what < 64) {
            key(kSpace, 57);
        } else if (what < 74) {
            key(0, getmaxy() == 199 ? (pick(3) == 0 ? kF6 : kF7) : kF5);
        } else if (what < 80 && getmaxy() != 199) {
            key(0, kF5);
        } else if (what < 84) {
            key(0, kF10);
        } else if (what < 88 && figures_.saves < kMostSaves) {
            ++figures_.saves;
            key(0, kF2);
        } else if (what < 94) {
            key('q', 16);  // no command: holds the drawing until one comes
        } else {
            movepointer(pick(640), pick(getmaxy() + 1));
        }
    }

    const int budget_;
    Figures& figures_;
    std::mt19937 random_;
    int gap_ = 1;
    bool releasebuttons_ = false;
    std::size_t bellsseen_ = 0;
};

class LongRun : public testing::Test {
  protected:
    void SetUp() override {
        home = fs::current_path();
        fs::current_path(dir);
        setrenderthreads(2);
    }
    void TearDown() override {
        setrenderthreads(0);
        fs::current_path(home);
    }

    // One run of the program from start to Esc; its exit status.
    int run() {
        resetviewstate();
        progdir = dir.string();
        startdir = progdir;
        startmouse();
        char name[] = "quor";
        char* argv[] = {name, nullptr};
        int status = -1;
        platform::enablefputraps();
        try {
            quormain(1, argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        }
        fedisableexcept(FE_ALL_EXCEPT);
        feclearexcept(FE_ALL_EXCEPT);
        stopmouse();
        return status;
    }

    const ScratchDir scratch{"quor-longrun"};
    const fs::path& dir = scratch.path();
    fs::path home;
};

TEST_F(LongRun, ThousandsOfCommandsLeaveTheHeapAndTheHandlesAsTheyWere) {
    const auto started = std::chrono::steady_clock::now();
    Figures warmup;
    {
        Session session(300, warmup, 1);
        ASSERT_EQ(run(), 0);
    }
    const Heap heapbefore = heapinuse();
    const int handlesbefore = openhandles();

    Figures figures;
    {
        Session session(4000, figures, 2);
        session.sampling = true;
        ASSERT_EQ(run(), 0);
    }
    const Heap heapafter = heapinuse();
    const int handlesafter = openhandles();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        ++files;
        EXPECT_EQ(fs::file_size(entry.path()), 44u) << entry.path();
    }
    std::printf(
        "long run: %d commands (after a warm-up of %d), %d pictures finished, %d views saved, "
        "%.1f s\n",
        figures.commands, warmup.commands, figures.pictures + warmup.pictures,
        figures.saves + warmup.saves, seconds);
    auto print = [](const char* what, const Heap& a, const Heap& b) {
        std::printf(
            "  heap %s: %lld blocks of %lld bytes, then %lld blocks of %lld bytes "
            "(allocator: %lld, then %lld bytes)\n",
            what, a.blocks, a.bytes, b.blocks, b.bytes, a.arena, b.arena);
    };
    print("while a finished picture waits (first and last wait)", figures.heapfirst,
          figures.heaplast);
    print("after the warm-up and after the long run", heapbefore, heapafter);
    std::printf("  open file handles: %d after the warm-up, %d after the long run\n", handlesbefore,
                handlesafter);

    EXPECT_GE(figures.commands, 4000);
    EXPECT_GE(figures.waits, 10) << "too few finished pictures to compare";
    EXPECT_EQ(files, figures.saves + warmup.saves);
    EXPECT_EQ(figures.heaplast.blocks, figures.heapfirst.blocks);
    EXPECT_EQ(figures.heaplast.bytes, figures.heapfirst.bytes);
    EXPECT_EQ(heapafter.blocks, heapbefore.blocks);
    EXPECT_EQ(heapafter.bytes, heapbefore.bytes);
    EXPECT_EQ(handlesafter, handlesbefore);
}

}  // namespace
