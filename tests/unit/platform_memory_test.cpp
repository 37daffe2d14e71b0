// The keyboard buffer and the test double itself: clock, scripts, records, PNG files.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "platform/mousedriver.h"
#include "platform/palette.h"
#include "platform/png.h"
#include "platform/screen.h"
#include "platform/screenpng.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"

namespace {

using platform::backend;
using platform::MemoryBackend;
using platform::ProgramExit;
using platform::ScriptExhausted;

// Each stroke gets its own letter, so the pop loop checks order as well as count. A push into a
// full buffer returns false and leaves the waiting keys untouched, and a pop from an empty one
// returns a stroke whose two codes are both zero.
TEST(KeyBuffer, HoldsFifteenKeysInOrderAndDropsTheRest) {
    MemoryBackend machine;
    for (int i = 0; i < platform::kKeyBufferSize; ++i) {
        EXPECT_TRUE(platform::keybufferpush({static_cast<std::uint8_t>('a' + i), 0}));
    }
    EXPECT_FALSE(platform::keybufferpush({'z', 0}));
    for (int i = 0; i < platform::kKeyBufferSize; ++i) {
        EXPECT_EQ(platform::keybufferpop().ascii, 'a' + i);
    }
    EXPECT_TRUE(platform::keybufferempty());
    platform::KeyStroke none = platform::keybufferpop();
    EXPECT_EQ(none.ascii + none.scan, 0);
    EXPECT_TRUE(platform::keybufferpush({0, 60}));  // room again once read
    EXPECT_EQ(platform::keybufferpop().scan, 60);
}

TEST(KeyBuffer, AWaitEndsWhenAnotherThreadTypes) {
    MemoryBackend machine;
    // With a zero timeout and nothing typed, the wait gives up and answers false.
    EXPECT_FALSE(platform::keybufferwait(0));
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::keybufferpush({27, 1});
    });
    // Ten seconds is only a ceiling: the push after about 20 ms ends the wait. Should the typist
    // run first, the key is already there and the answer is still true.
    EXPECT_TRUE(platform::keybufferwait(10'000));
    // A std::thread destroyed while still joinable terminates the process, so the join has to come
    // before the end of the test.
    typist.join();
    EXPECT_EQ(platform::keybufferpop().ascii, 27);
}

TEST(MemoryBackend, StartsFromACleanMachine) {
    {
        // The screen, key buffer, shift byte and pointer are reached through free functions and
        // could outlive this object. The inner scope dirties them and ends before the second
        // machine is built, so the checks below show that nothing carries over.
        MemoryBackend first;
        int driver = VGA, mode = VGALO;
        initgraph(&driver, &mode, "");
        putpixel(1, 1, 4);
        setcolor(3);
        first.typekey('x');
        first.setshift(0x0F);
        first.setbuttons(3);
        MouseRegs r{1, 0, 0, 0};
        mousedriver(r);
    }
    MemoryBackend machine;
    EXPECT_EQ(&backend(), &machine);
    EXPECT_EQ(platform::screen().height, 480);
    EXPECT_FALSE(platform::screen().active);
    EXPECT_EQ(platform::screen().at(1, 1), 0);
    EXPECT_EQ(getcolor(), 15);
    EXPECT_TRUE(platform::keybufferempty());
    EXPECT_EQ(platform::shiftbyte().load(), 0);
    platform::PointerState p = platform::pointerstate();
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(p.buttons, 0);
}

TEST(MemoryBackend, SleepsAdvanceTheClockAndRunTimedActionsOnTime) {
    MemoryBackend machine;
    std::vector<std::pair<int, std::uint64_t>> ran;
    machine.at(2500, [&] { ran.push_back({2, machine.nowms()}); });
    machine.at(1000, [&] { ran.push_back({1, machine.nowms()}); });
    machine.at(9000, [&] { ran.push_back({3, machine.nowms()}); });
    // The actions were registered out of order but run by due time, and each sees the clock at its
    // own moment, not at 3000. The one due at 9000 lies beyond this sleep and stays pending.
    backend().sleepms(3000);
    EXPECT_EQ(machine.nowms(), 3000u);
    EXPECT_EQ(ran, (std::vector<std::pair<int, std::uint64_t>>{{1, 1000}, {2, 2500}}));
    backend().bell();
    EXPECT_EQ(machine.bells, std::vector<std::uint64_t>{3000});
}

TEST(MemoryBackend, PollsCountRunTheirScriptAndTakeAMillisecond) {
    MemoryBackend machine;
    machine.atpoll(3, [&] { machine.typekey(0, 63); });
    machine.at(5, [&] { machine.setshift(4); });
    for (int i = 0; i < 2; ++i) backend().polled();
    EXPECT_TRUE(platform::keybufferempty());
    backend().polled();
    EXPECT_EQ(machine.kbhitcalls, 3);
    EXPECT_EQ(platform::keybufferpop().scan, 63);
    // Three polls have brought the clock to 3 ms, so the action due at 5 has not run; the next two
    // polls reach it.
    EXPECT_EQ(platform::shiftbyte().load(), 0);
    backend().polled();
    backend().polled();
    EXPECT_EQ(machine.nowms(), 5u);
    EXPECT_EQ(platform::shiftbyte().load(), 4);
}

TEST(MemoryBackend, WaitingForAKeyJumpsToTheNextScriptedEvent) {
    MemoryBackend machine;
    machine.at(500, [&] { machine.movepointer(10, 10); });
    machine.at(700, [&] { machine.typekey(' '); });
    // The pointer move at 500 runs on the way but does not end the wait; only the key at 700 does.
    backend().waitforkey();
    EXPECT_EQ(machine.nowms(), 700u);
    EXPECT_EQ(platform::pointerstate().x, 10);
    backend().waitforkey();  // a key is already waiting
    EXPECT_EQ(machine.nowms(), 700u);
    platform::keybufferpop();
    // With the key read and the script used up, no event could end this wait, so it throws instead
    // of hanging.
    EXPECT_THROW(backend().waitforkey(), ScriptExhausted);
}

TEST(MemoryBackend, IdlingWithNothingScriptedEndsTheTest) {
    {
        MemoryBackend machine;
        machine.at(100'000, [] {});
        // The pending action at 100,000 ms holds off the idle limit, which is counted from there.
        // In steps of 1000 ms the throw comes just past 160,000, long before the loop ends.
        EXPECT_THROW(for (int i = 0; i < 1000; ++i) backend().sleepms(1000), ScriptExhausted);
        EXPECT_GT(machine.nowms(), 160'000u);
        EXPECT_LE(machine.nowms(), 161'000u);
    }
    {
        MemoryBackend machine;
        machine.idlelimitms = 2000;
        EXPECT_THROW(for (int i = 0; i < 100'000; ++i) backend().polled(), ScriptExhausted);
        // Each poll takes 1 ms, so the first poll beyond the limit of 2000 throws at 2001.
        EXPECT_EQ(machine.nowms(), 2001u);
    }
    {
        MemoryBackend machine;  // time stands still: the count of polls ends it
        machine.pollms = 0;
        machine.idlepolls = 1000;
        machine.atpoll(500, [] {});
        EXPECT_THROW(for (int i = 0; i < 100'000; ++i) backend().polled(), ScriptExhausted);
        // The action at poll 500 restarts the count; 1000 idle polls are then allowed, up to 1500,
        // and the next one throws.
        EXPECT_EQ(machine.kbhitcalls, 1501);
    }
}

TEST(MemoryBackend, ConsoleExitAndText) {
    MemoryBackend machine;
    backend().textwrite("Abc");
    backend().textwrite("\r\n");
    EXPECT_EQ(machine.textoutput, "Abc\r\n");
    EXPECT_FALSE(backend().textkeywaiting());
    machine.typetext(0);
    machine.typetext(68);
    EXPECT_TRUE(backend().textkeywaiting());
    EXPECT_EQ(backend().textreadkey(), 0);
    EXPECT_EQ(backend().textreadkey(), 68);
    // Zero is a real value in this queue, as the first read shows, so an empty queue answers -1.
    EXPECT_EQ(backend().textreadkey(), -1);
    try {
        // The double throws in place of ending the process, which would take the test run with it;
        // FAIL is reached only if the call returns.
        backend().exitprocess(2);
        FAIL();
    } catch (const ProgramExit& e) {
        EXPECT_EQ(e.status, 2);
    }
}

TEST(Png, WritesTheScreenAsFourBitIndexedWithTheVgaPalette) {
    MemoryBackend machine;
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    // The picture must follow the current mode, 640x350, not the 480 rows of the mode set at the
    // start.
    setgraphmode(VGAMED);
    for (int y = 0; y <= getmaxy(); ++y) {
        // Colours change every 7 pixels, so some changes fall inside a byte: in row 0, pixels 6
        // and 7 are 0 and 1, and swapped halves would show. The shift of 3 per row exposes a wrong
        // row offset.
        for (int x = 0; x <= getmaxx(); ++x) putpixel(x, y, (x / 7 + y * 3) % 16);
    }
    putpixel(639, 349, 9);  // the last pixel, in the low half of its byte
    const ScratchDir dir("quor-png");
    const std::string path = (dir / "screen.png").string();
    ASSERT_TRUE(platform::writescreenpng(path));
    platform::PngImage image;
    ASSERT_TRUE(platform::readpngindices(path, image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 350);
    EXPECT_EQ(image.bitdepth, 4);
    EXPECT_EQ(image.palette, std::vector<std::uint32_t>(platform::kVgaPalette.begin(),
                                                        platform::kVgaPalette.end()));
    ASSERT_EQ(image.indices.size(), 640u * 350u);
    // Mismatches are counted so that a broken picture gives one failure, not up to 224,000.
    int wrong = 0;
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) wrong += image.indices[y * 640 + x] != getpixel(x, y);
    }
    EXPECT_EQ(wrong, 0);
    // A literal value checks the palette table itself, which the comparison above takes as given.
    EXPECT_EQ(image.palette[6], 0xAA5500u);
    EXPECT_FALSE(platform::writescreenpng("/nonexistent-dir/x.png"));
}

}  // namespace
