// The test double: the whole platform in memory. The framebuffer is the shared screen(),
// input is scripted (keys, pointer, buttons, shift byte, at a clock time or at the n-th
// keyboard poll), the clock is fake and advanced by sleeps, console output is recorded, and
// the exit throws ProgramExit so that a test can run the program loop and see it end.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform {

/// Thrown when the program would wait for input that the script will never give.
struct ScriptExhausted {};

class MemoryBackend : public Backend {
  public:
    MemoryBackend();  // installs itself with setbackend and clears the shared state
    ~MemoryBackend() override;

    // What the machine has.
    bool display = true;
    bool pointer = true;
    bool terminal = false;  // console output with escape sequences
    /// Fake time after the last scripted event, with nothing left scheduled, after which a
    /// sleep or a keyboard poll throws ScriptExhausted (ends a program idling for ever).
    std::uint64_t idlelimitms = 60'000;
    std::uint64_t pollms = 1;    // fake time each kbhit takes, so a polling loop sees time pass
    long idlepolls = 1'000'000;  // polls after the last scripted event before giving up, too

    // Script.
    void typekey(int ascii, int scan = 0);  // into the window's keyboard buffer
    void typetext(int code);                // a code read by getch in text mode
    void movepointer(int x, int y);
    void setbuttons(int buttons);
    void turnwheel(int steps);  // away from the user positive
    void setshift(std::uint8_t bits);
    /// Timed actions run when the clock reaches ms: during a sleep, a keyboard poll, or a wait
    /// for a key (which jumps the clock to the next one, or throws ScriptExhausted if none).
    void at(std::uint64_t ms, std::function<void()> action);
    void atpoll(int n, std::function<void()> action);  // at the n-th kbhit (from 1)

    // Records.
    std::string textoutput;            // every byte written to the console
    bool textkeysread = false;         // text-mode keys looked for since the last textkeysdone
    std::vector<std::uint64_t> bells;  // clock time of each graphics-mode bell
    int kbhitcalls = 0;
    bool graphicsopen = false;
    int warps = 0;  // pointerwarped calls, the last one at (warpx, warpy)
    int warpx = -1, warpy = -1;
    int resizes = 0;  // screenresized calls
    long putpixelcalls = 0;
    std::function<void(int x, int y, int colour)> onputpixel;  // after every putpixel
    std::string lasttext;                                      // the text of the last outtextxy
    std::string title;                                         // the window's title

    // Backend.
    bool hasdisplay() override;
    void opengraphics() override;
    void screenresized() override;
    void closegraphics() override;
    bool pointerpresent() override;
    void pointerwarped(int x, int y) override;
    void windowtitle(std::string_view text) override;
    void waitforkey() override;
    void textwrite(std::string_view bytes) override;
    bool textisterminal() override;
    bool textkeywaiting() override;
    int textreadkey() override;
    void textkeysdone() override;
    void sleepms(unsigned ms) override;
    std::uint64_t nowms() override;
    void bell() override;
    [[noreturn]] void exitprocess(int status) override;

    void polled() override;  // runs the poll-triggered script

  private:
    void runduetimed();
    void markevent();
    void checkidle(bool polling);
    std::uint64_t clock_ = 0;
    std::uint64_t lastevent_ = 0;
    long lasteventpoll_ = 0;
    std::multimap<std::uint64_t, std::function<void()>> timed_;
    std::multimap<int, std::function<void()>> onpoll_;
    std::deque<int> textkeys_;
};

}  // namespace platform
