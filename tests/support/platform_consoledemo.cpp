// Drives the text console on the real terminal, for the pseudo-terminal and pipe tests:
// prints the key codes it reads, a fixed piece of console output, its directories, or leaves
// through one of the program's ways out. Usage: platform_consoledemo keys|eof|print|dirs|exit WAY
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// Text mode only: everything the console needs goes to the terminal.
class TerminalBackend : public platform::Backend {
  public:
    bool hasdisplay() override { return false; }
    void opengraphics() override {}
    void screenresized() override {}
    void closegraphics() override {}
    bool pointerpresent() override { return false; }
    void pointerwarped(int, int) override {}
    void windowtitle(std::string_view) override {}
    void waitforkey() override {}
    void textwrite(std::string_view bytes) override { platform::terminalwrite(bytes); }
    bool textisterminal() override { return platform::terminalisatty(); }
    bool textkeywaiting() override { return platform::terminalkeywaiting(); }
    int textreadkey() override { return platform::terminalreadkey(); }
    void textkeysdone() override { platform::terminalkeysdone(); }
    void sleepms(unsigned ms) override { usleep(ms * 1000); }
    std::uint64_t nowms() override { return 0; }
    void bell() override {}
    [[noreturn]] void exitprocess(int status) override { std::exit(status); }
};

void atexitmark() {
    static const char kText[] = "exit handlers ran\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
}

volatile long double zero = 0.0L, one = 1.0L, minusone = -1.0L, largest = LDBL_MAX;
volatile long double sink;

int leave(const std::string& way) {
    std::atexit(atexitmark);
    kbhit();  // the terminal goes into raw mode
    textattr(0x1E);
    cprintf("raw");
    textattr(7);
    conputs("");
    if (way == "normal") std::exit(0);
    if (way == "fatal") platform::fatalstop();
    if (way == "wait") return getch();
    if (way == "keysdone") {  // the terminal given back, then a wait for the end
        textkeysdone();
        conputs("done");
        for (;;) pause();
    }
    platform::enablefputraps();
    if (way == "domain") sink = zero / zero;
    if (way == "sqrt") sink = sqrtl(minusone);
    if (way == "divide") sink = one / zero;
    if (way == "overflow") sink = largest * 2;
    return 0;
}

void print() {
    conputs("plain");
    textattr(0x1F);  // white on blue
    cprintf("A");
    textattr(0x8C);  // blinking light red on black
    cprintf("B");
    textattr(0x16);  // brown on blue
    putch('C');
    textattr(7);
    putch('\r');
    putch('\n');
    cprintf("x=%d", 1);
    gotoxy(10, wherey());
    putch(254);
    conputs("");
    clrscr();
    cprintf("top");
    gotoxy(3, 4);
    conputc(7);
    conputs("end");
}

}  // namespace

int main(int argc, char** argv) {
    TerminalBackend terminal;
    platform::setbackend(&terminal);
    platform::installfatalhandlers();
    const std::string command = argc > 1 ? argv[1] : "";

    if (command == "keys") {
        kbhit();  // raw mode before anything is typed, so that nothing is echoed
        conputs("ready");
        for (int previous = -1;;) {
            const int c = getch();
            conprintf("%d ", c);
            if ((c == 'q' && previous != 0) || c < 0) break;
            previous = c;
        }
        conputs("");
        return 0;
    }
    if (command == "eof") {
        while (kbhit()) conprintf("%d ", getch());
        conprintf("%d ", getch());
        conprintf("%d\n", getch());
        return 0;
    }
    if (command == "print") {
        print();
        return 0;
    }
    if (command == "dirs") {
        conputs(platform::executabledir().c_str());
        conputs(platform::currentdir().c_str());
        return 0;
    }
    if (command == "exit" && argc > 2) return leave(argv[2]);
    conputs(
        "usage: platform_consoledemo keys|eof|print|dirs|exit "
        "normal|fatal|wait|keysdone|domain|sqrt|divide|overflow");
    return 2;
}
