// The window thread: what it shares with the program's thread, and its body, which starts SDL
// video and runs the window's loop (events into the keyboard buffer and the pointer, the
// framebuffer shown at the window's size, full screen, the bell, the title).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/screen.h"

namespace platform {

// What the program's thread and the window thread share. Everything here is under `lock`;
// the window thread's own SDL state lives in its loop.
struct WindowShared {
    std::mutex lock;
    std::condition_variable answered;
    std::condition_variable requested;  // the window thread waits here while it has no window
    std::uint64_t requests = 0;         // counts wakes, so that none is missed
    std::thread thread;
    int display = -1;      // not known yet, then 0 or 1
    bool started = false;  // the window thread has answered whether SDL video is up
    bool running = false;  // SDL video is up: wake events may be pushed
    std::uint32_t wakeevent = 0;

    // Requests to the window thread.
    bool quit = false;
    bool wantwindow = false;
    int height = kMaxScreenHeight;
    bool warp = false;
    int warpx = 0;
    int warpy = 0;
    int bells = 0;
    std::string title = "QUOR";
    std::uint64_t titles = 0;  // counts changes of title

    // Answers.
    bool windowopen = false;
    std::string windowerror;
};

/// The window thread's body: SDL video started, the answer given through `started` and
/// `running`, then the window's loop until `quit`.
void windowthread(WindowShared& shared);

}  // namespace platform
