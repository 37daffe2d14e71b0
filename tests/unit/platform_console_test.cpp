// The console on the test double: bytes on a terminal and a pipe, colours, cursor, keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/screen.h"
#include "tests/support/memory_backend.h"

namespace {

using platform::MemoryBackend;

// ---- The console's bytes, in process on the test double ----

class Console : public ::testing::Test {
  protected:
    // The console's state outlives a test, so it is reset here for tests that do not go through
    // run. The member machine is built before this body runs.
    Console() { resetconsole(); }
    MemoryBackend machine;

    // Returns just what the calls wrote: the text is cleared after the reset and before them. The
    // console's state is left as the calls made it, so a test can read the cursor or the attribute
    // afterwards.
    std::string run(bool terminal, const std::function<void()>& calls) {
        resetconsole();
        machine.terminal = terminal;
        machine.textoutput.clear();
        calls();
        return machine.textoutput;
    }
};

// One set of calls with the bytes expected for each kind of output; a pipe gets the text without
// colour or cursor sequences.
struct BytesCase {
    const char* name;
    std::function<void()> calls;
    std::string onterminal;
    std::string onpipe;
};

TEST_F(Console, BytesOnATerminalAndOnAPipe) {
    const std::string a80(80, 'a');
    const BytesCase cases[] = {
        {"colours",
         [] {
             // The low four bits are the foreground and the next three the background: 0x1F is
             // bright white (97) on blue (44).
             textattr(0x1F);
             putch('A');
             // Bit 7 is blinking, not a bright background: 0x8C gives 91 on 40 and the extra 5.
             textattr(0x8C);
             putch('B');
             textattr(0x16);
             putch('C');
             textattr(7);
             putch('D');
         },
         "\x1b[0;97;44mA\x1b[0;91;40;5mB\x1b[0;33;44mC\x1b[0mD", "ABCD"},
        {"attribute set and set back before any text",
         [] {
             // A colour sequence waits until something is written in it. The attribute is back at
             // 7 by then, so nothing is sent.
             textattr(0x4E);
             textattr(7);
             cprintf("a");
         },
         "a", "a"},
        {"later column of the current row",
         [] {
             cprintf("ab");
             // After "ab" the cursor is in column 3. A terminal gets the move as a sequence, a
             // pipe gets 10 - 3 = 7 spaces, which keeps columns aligned in a file.
             gotoxy(10, wherey());
             putch('c');
         },
         "ab\x1b[10Gc", "ab       c"},
        {"earlier column of the current row",
         [] {
             cprintf("abcdef");
             // Text already sent down a pipe cannot be taken back, so there the move writes
             // nothing and the x follows the f.
             gotoxy(3, wherey());
             putch('x');
         },
         "abcdef\x1b[3Gx", "abcdefx"},
        {"another row", [] { gotoxy(5, 3); }, "\x1b[3;5H", ""},
        {"clear in a colour",
         [] {
             // The colour must go out before the clear, because terminals that erase with the
             // current background would otherwise clear in the old one.
             textattr(0x1F);
             clrscr();
         },
         "\x1b[0;97;44m\x1b[2J\x1b[H", ""},
        {"text mode resets the attribute",
         [] {
             // The attribute falls back to 7 first, so the reset sequence comes before the clear
             // and the screen is not cleared in blue.
             textattr(0x1F);
             putch('a');
             textmode(C80);
         },
         "\x1b[0;97;44ma\x1b[0m\x1b[2J\x1b[H", "a"},
        {"code page 437", [] { cprintf("\xFE\x82\xC4\xDB"); }, "\u25A0\u00E9\u2500\u2588",
         "\u25A0\u00E9\u2500\u2588"},
        {"control bytes show as glyphs, never as sequences",
         [] {
             // Byte 27 sent raw would start an escape sequence on the terminal; it comes out as
             // code page 437's left arrow instead.
             putch(27);
             putch(1);
             putch(9);
         },
         "\u2190\u263A\u25CB", "\u2190\u263A\u25CB"},
        {"putch line feed keeps the column",
         [] {
             // ESC D moves a terminal's cursor down without returning it to column 1. The expected
             // literal is split after \x1b because the hex escape would otherwise take in the D
             // and the c as further digits.
             cprintf("ab");
             putch('\n');
             putch('c');
         },
         "ab\x1b"
         "Dc",
         "ab\nc"},
        {"carriage return and line feed", [] { cprintf("ab\r\nc"); }, "ab\r\nc", "ab\r\nc"},
        {"puts starts the next line",
         [] {
             // These two end a line with a carriage return and line feed on a terminal, but with a
             // bare line feed on a pipe.
             conputs("hi");
             conprintf("%d\n", 42);
         },
         "hi\r\n42\r\n", "hi\n42\n"},
        {"bell in text mode",
         [] {
             // Byte 7 is the exception among the control bytes given to putch here: it goes out as
             // itself instead of as a glyph.
             conputc(7);
             putch(7);
         },
         "\a\a", "\a\a"},
        {"the 81st character wraps", [] { cprintf("%s", std::string(81, 'a').c_str()); },
         a80 + "\r\na", std::string(81, 'a')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(true, c.calls), c.onterminal) << c.name;
        EXPECT_EQ(run(false, c.calls), c.onpipe) << c.name;
    }
}

TEST_F(Console, VgaColoursBecomeAnsiColours) {
    // VGA numbers have blue in bit 0 and red in bit 2, ANSI numbers the reverse, so 1 becomes 34
    // and 4 becomes 31. Foregrounds 8 to 15 are the bright ones, 90 to 97.
    const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
    const int background[8] = {40, 44, 42, 46, 41, 45, 43, 47};
    // Backgrounds stop at 7, as the bit above them means blinking.
    for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < 16; ++f) {
            const int attribute = b << 4 | f;
            if (attribute == 7) continue;  // the terminal's own colours
            // Attribute 0x1E, for example, has f = 14 and b = 1 and must give 0;93;44.
            const std::string expected = "\x1b[0;" + std::to_string(foreground[f]) + ";" +
                                         std::to_string(background[b]) + "mx";
            EXPECT_EQ(run(true,
                          [&] {
                              textattr(attribute);
                              putch('x');
                          }),
                      expected)
                << attribute;
        }
    }
}

TEST_F(Console, CursorFollowsTheWrites) {
    // x and y are the column and row expected after the calls, counted from 1 on a screen of 80 by
    // 25.
    struct Case {
        const char* name;
        std::function<void()> calls;
        int x, y;
    };
    const Case cases[] = {
        {"printable advances", [] { cprintf("abc"); }, 4, 1},
        {"carriage return", [] { cprintf("abc\r"); }, 1, 1},
        {"line feed keeps the column", [] { cprintf("abc\n"); }, 4, 2},
        {"puts ends at column 1", [] { conputs("abc"); }, 1, 2},
        {"backspace", [] { cprintf("ab\b"); }, 2, 1},
        {"backspace at column 1", [] { cprintf("\b"); }, 1, 1},
        {"bell does not move", [] { cprintf("a\a"); }, 2, 1},
        {"wrap at 80",
         [] {
             // The wrap happens as column 80 is written, not when the next character comes: the
             // cursor is at once in column 1 of row 4.
             gotoxy(80, 3);
             putch('a');
         },
         1, 4},
        {"scrolling keeps row 25",
         [] {
             // On the last row a line feed scrolls, so the row stays 25 and the column stays 7.
             gotoxy(7, 25);
             putch('\n');
         },
         7, 25},
        {"wrap on row 25",
         [] {
             gotoxy(80, 25);
             putch('a');
         },
         1, 25},
        {"outside: column 0",
         [] {
             // A move with either coordinate out of range is ignored whole, not clamped: the valid
             // row 1 is not taken over, and the cursor stays at (5, 6).
             gotoxy(5, 6);
             gotoxy(0, 1);
         },
         5, 6},
        {"outside: column 81",
         [] {
             gotoxy(5, 6);
             gotoxy(81, 1);
         },
         5, 6},
        {"outside: row 0",
         [] {
             gotoxy(5, 6);
             gotoxy(1, 0);
         },
         5, 6},
        {"outside: row 26",
         [] {
             gotoxy(5, 6);
             gotoxy(1, 26);
         },
         5, 6},
        {"corner", [] { gotoxy(80, 25); }, 80, 25},
        {"clear",
         [] {
             gotoxy(9, 9);
             clrscr();
         },
         1, 1},
    };
    for (const auto& c : cases) {
        // The console keeps the position itself, so it must be the same on a pipe, where no cursor
        // exists.
        for (const bool terminal : {true, false}) {
            run(terminal, c.calls);
            EXPECT_EQ(wherex(), c.x) << c.name;
            EXPECT_EQ(wherey(), c.y) << c.name;
        }
    }
    // Ignored moves must not reach the terminal either, or its cursor would part from the tracked
    // one.
    EXPECT_EQ(run(true,
                  [] {
                      gotoxy(0, 1);
                      gotoxy(3, 26);
                  }),
              "");
}

TEST_F(Console, TextInformationRecord) {
    run(true, [] {
        textattr(0x1E);
        gotoxy(12, 7);
    });
    text_info info;
    gettextinfo(&info);
    // Reading the record as raw bytes checks the order of its fields and that no padding lies
    // between them: window corners, attribute 0x1E, normal attribute 7, mode 3, height 25, width
    // 80, then the cursor at 12, 7.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&info);
    const unsigned char expected[11] = {1, 1, 80, 25, 0x1E, 7, 3, 25, 80, 12, 7};
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 11),
              std::vector<unsigned char>(expected, expected + 11));
    textmode(C80);
    gettextinfo(&info);
    EXPECT_EQ(info.attribute, 7);
    EXPECT_EQ(info.curx, 1);
    EXPECT_EQ(info.cury, 1);
}

TEST_F(Console, BellInGraphicsModeSoundsAndWritesNothing) {
    // The screen's state is shared between tests, so the flag is set back at the end.
    platform::screen().active = true;
    // Run as a terminal, where text mode would write \a, so the empty output comes from graphics
    // mode. The two calls must give two bells.
    EXPECT_EQ(run(true,
                  [] {
                      conputc(7);
                      cprintf("\a");
                  }),
              "");
    EXPECT_EQ(machine.bells.size(), 2u);
    platform::screen().active = false;
}

TEST_F(Console, WindowKeysGiveZeroThenTheScanCode) {
    platform::screen().active = true;
    machine.typekey('a', 30);
    machine.typekey(0, 60);  // F2
    machine.typekey(27, 1);
    const int calls = machine.kbhitcalls;
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(machine.kbhitcalls, calls + 1);  // the test double's script runs at every poll
    std::vector<int> codes;
    while (kbhit()) codes.push_back(getch());
    // Three keys give four codes. A key with a character yields that alone, and its scan code (30,
    // 1) is dropped; F2 has character 0, so its scan code follows.
    EXPECT_EQ(codes, (std::vector<int>{'a', 0, 60, 27}));
    // The queue is empty now, so getch has to wait until the test double's script types the key.
    machine.at(5000, [&] { machine.typekey(0, 68); });  // F10, while getch waits
    EXPECT_EQ(getch(), 0);
    // The key has left the queue, but half of it is still owed; a caller that polls before it
    // reads would otherwise miss the 68.
    EXPECT_TRUE(kbhit());  // the scan code is still to come
    EXPECT_EQ(getch(), 68);
    platform::screen().active = false;
}

TEST_F(Console, TextModeKeysComeFromTheTerminal) {
    // With the screen inactive, keys are single bytes of standard input, so an extended key is
    // typed as two of them: 0, then 63.
    machine.typetext('x');
    machine.typetext(0);
    machine.typetext(63);
    std::vector<int> codes;
    while (kbhit()) codes.push_back(getch());
    EXPECT_EQ(codes, (std::vector<int>{'x', 0, 63}));
    EXPECT_EQ(getch(), -1);  // end of input: at once
}

// ---- The real terminal, in child processes ----

const std::string kTool = std::string(QUOR_BUILD_DIR) + "/platform_consoledemo";

// Owns the process and both descriptors: a test that stops early at a failed assertion still
// leaves no child or open terminal behind.
struct Child {
    pid_t pid = -1;
    int master = -1;  // our side of the pseudo-terminal, or the read end of a pipe
    int slave = -1;   // kept open so the terminal's modes outlive the child
    std::string output;

    ~Child() {
        // The check matters: kill with pid -1 would signal every process this user may signal. pid
        // is -1 before a fork, after a failed one and once wait has collected the child.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Reads until text appears; false after a generous time.
    bool readuntil(const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!readsome(100)) return output.find(text) != std::string::npos;
        }
        return true;
    }
    // false at the end of the output.
    bool readsome(int timeoutms) {
        pollfd p{master, POLLIN, 0};
        // A timeout counts as "not ended", so callers keep their own deadlines.
        if (poll(&p, 1, timeoutms) <= 0) return true;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        // A pipe ends with 0 bytes. A pseudo-terminal ends with an error once no slave side is
        // open, which does not happen while this struct holds one.
        if (n <= 0) return false;
        output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    void type(const std::string& bytes) const {
        // A failed assertion returns from this function, not from the test that called it.
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The raw wait status, or -1 when the child does not end.
    int wait() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // The number may be reused by another process once collected, so the destructor
                // must not signal it.
                pid = -1;
                // The child's last output may still be in the buffer when it ends. hasinput keeps
                // this from waiting, and at the end of a pipe readsome returns false and stops the
                // loop.
                while (hasinput() && readsome(0)) {
                }
                return status;
            }
            // Reading on while waiting keeps a child with much output from blocking on a full
            // buffer. After the end of a pipe readsome returns at once, and the sleep keeps the
            // loop from spinning.
            if (!readsome(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // pid is still set here, so the destructor kills the child that did not end.
        return -1;
    }
    bool hasinput() const {
        // A closed pipe counts as input too, because poll reports the hang-up; the read that
        // follows then finds the end.
        pollfd p{master, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
};

// Reads the modes the terminal has at the moment of the call, which is why the tests use it
// before, during and after a run.
termios defaultmodes(int fd) {
    termios t;
    tcgetattr(fd, &t);
    return t;
}

// Starts the tool with a new pseudo-terminal as its input, output, error output and controlling
// terminal. The parent keeps the slave side open too, to read the modes after the child is gone.
void spawnonterminal(Child& child, const std::vector<std::string>& args, bool translate = true) {
    ASSERT_EQ(openpty(&child.master, &child.slave, nullptr, nullptr, nullptr), 0);
    if (!translate) {
        termios t = defaultmodes(child.slave);
        t.c_oflag &= ~OPOST;  // the console's own bytes, without \n -> \r\n
        tcsetattr(child.slave, TCSANOW, &t);
    }
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        const rlimit nocore{0, 0};  // signals that dump core: no core file from the tests
        setrlimit(RLIMIT_CORE, &nocore);
        // A process must lead a session without a terminal before it can take one, so this comes
        // before the ioctl. As the controlling terminal, it turns a typed Ctrl+C into SIGINT for
        // the child.
        setsid();
        ioctl(child.slave, TIOCSCTTY, 0);
        dup2(child.slave, 0);
        dup2(child.slave, 1);
        dup2(child.slave, 2);
        close(child.master);
        std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        // Reached if execv failed. _exit leaves without running the exit handlers copied from the
        // test program, and 127 fails the status checks.
        _exit(127);
    }
}

// Standard input from the given bytes (or closed), standard output into a pipe.
void spawnonpipe(Child& child, const std::vector<std::string>& args, const std::string* input) {
    int out[2], in[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(in), 0);
    if (input != nullptr) {
        // Nobody reads the pipe yet, so the input must fit its buffer; the tests send at most two
        // bytes.
        ASSERT_EQ(write(in[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
    }
    // Closed before the fork so that the child does not inherit a write end, which would keep it
    // from ever seeing the end of its input.
    close(in[1]);
    child.pid = fork();
    ASSERT_GE(child.pid, 0);
    if (child.pid == 0) {
        if (input != nullptr) {
            dup2(in[0], 0);
        } else {
            close(0);
        }
        dup2(out[1], 1);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    // With this copy open, reading the output would not come to an end after the child exits.
    close(out[1]);
    // slave stays -1, so the destructor has just this one descriptor to close.
    child.master = out[0];
}

std::vector<int> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> result;
    int n;
    while (in >> n) result.push_back(n);
    return result;
}

TEST(Terminal, KeysAreDecodedIntoPcCodes) {
    // bytes is what a terminal sends for the key, codes what getch must return for it: one
    // character, or 0 and a scan code.
    struct Key {
        const char* name;
        std::string bytes;
        std::vector<int> codes;
    };
    // The number after the semicolon is 1 plus the modifier bits, Shift 1, Alt 2 and Ctrl 4, so 2
    // is Shift, 3 Alt and 5 Ctrl. Ctrl+Space needs the counted string, since its one byte is zero.
    const Key keys[] = {
        {"letter", "a", {97}},
        {"F1", "\x1bOP", {0, 59}},
        {"F1 as CSI", "\x1b[11~", {0, 59}},
        {"F2", "\x1bOQ", {0, 60}},
        {"F4", "\x1b[14~", {0, 62}},
        {"F5", "\x1b[15~", {0, 63}},
        {"F6", "\x1b[17~", {0, 64}},
        {"F7", "\x1b[18~", {0, 65}},
        {"F9", "\x1b[20~", {0, 67}},
        {"F10", "\x1b[21~", {0, 68}},
        {"F11", "\x1b[23~", {0, 133}},
        {"F12", "\x1b[24~", {0, 134}},
        {"F1 on the Linux console", "\x1b[[A", {0, 59}},
        {"Shift+F2", "\x1b[1;2Q", {0, 85}},
        {"Ctrl+F5", "\x1b[15;5~", {0, 98}},
        {"Alt+F10", "\x1b[21;3~", {0, 113}},
        {"Up", "\x1b[A", {0, 72}},
        {"Down", "\x1b[B", {0, 80}},
        {"Right", "\x1b[C", {0, 77}},
        {"Left", "\x1b[D", {0, 75}},
        {"Up in application mode", "\x1bOA", {0, 72}},
        {"Ctrl+Left", "\x1b[1;5D", {0, 115}},
        {"Home", "\x1b[H", {0, 71}},
        {"End", "\x1b[F", {0, 79}},
        {"Home as CSI 1~", "\x1b[1~", {0, 71}},
        {"Insert", "\x1b[2~", {0, 82}},
        {"Delete", "\x1b[3~", {0, 83}},
        {"PgUp", "\x1b[5~", {0, 73}},
        {"PgDn", "\x1b[6~", {0, 81}},
        {"Shift+Tab", "\x1b[Z", {0, 15}},
        {"Alt+x", "\x1bx", {0, 45}},
        {"Esc alone", "\x1b", {27}},
        {"Enter", "\r", {13}},
        {"Backspace", "\x7f", {8}},
        {"Ctrl+H", "\b", {8}},
        {"Tab", "\t", {9}},
        {"Space", " ", {32}},
        {"Ctrl+A", "\x01", {1}},
        {"Ctrl+Space", std::string(1, '\0'), {0, 3}},
        {"unknown sequence dropped", "\x1b[99~b", {98}},
        {"Esc then a key later", "\x1b", {27}},
        {"q", "q", {113}},
    };
    Child child;
    spawnonterminal(child, {"keys"});
    // Keys typed before the terminal is raw would be echoed and held back until the end of a line.
    ASSERT_TRUE(child.readuntil("ready")) << child.output;
    // The 5 skips "ready" itself, as numbers stops at the first word that is not a number.
    const std::size_t start = child.output.find("ready") + 5;
    std::vector<int> expected;
    for (const auto& key : keys) {
        child.type(key.bytes);
        expected.insert(expected.end(), key.codes.begin(), key.codes.end());
        // Wait for this key's codes before typing the next, so that keys never run together.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (numbers(child.output.substr(start)).size() < expected.size() &&
               std::chrono::steady_clock::now() < end) {
            child.readsome(50);
        }
        // The whole list is compared after each key, so a stray extra code from an earlier key is
        // noticed too.
        ASSERT_EQ(numbers(child.output.substr(start)), expected) << key.name;
    }
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Nothing typed was echoed.
    EXPECT_EQ(child.output.find('\x1b', start), std::string::npos);
}

// killedby decides what is checked: 0 expects a normal exit with status, another value expects
// death by that signal, and status is then not looked at.
struct Way {
    const char* name;
    std::vector<std::string> args;
    std::string keys;  // typed after the terminal went raw
    int signal;        // sent after the terminal went raw
    int status;        // exit status, or
    int killedby;      // the signal that ended it
};

TEST(Terminal, ModesAndColoursAreBackAfterEveryWayOut) {
    std::vector<Way> ways = {
        {"normal exit", {"exit", "normal"}, "", 0, 0, 0},
        {"fatal stop", {"exit", "fatal"}, "", 0, 3, 0},
        {"floating-point error", {"exit", "divide"}, "", 0, 3, 0},
        {"Ctrl+C", {"exit", "wait"}, "\x03", 0, -1, SIGINT},
    };
    // Every signal that ends a process, each by its own death.
    for (const int signal :
         {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
          SIGTRAP, SIGSYS, SIGSTKFLT, SIGIO, SIGPWR, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX}) {
        // sigabbrev_np gives null for real-time signals, which have no fixed names.
        ways.push_back({sigabbrev_np(signal) ? sigabbrev_np(signal) : "a real-time signal",
                        {"exit", "wait"},
                        "",
                        signal,
                        -1,
                        signal});
    }
    for (const auto& way : ways) {
        Child child;
        spawnonterminal(child, way.args);
        const termios before = defaultmodes(child.slave);
        ASSERT_TRUE(child.readuntil("raw")) << way.name << child.output;
        const std::size_t afterraw = child.output.find("raw");
        // The other ways out end by themselves, so their modes may be back already; these wait and
        // can be looked at while raw.
        if (!way.keys.empty() || way.signal != 0) {
            const termios during = defaultmodes(child.slave);
            EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << way.name;
            // With IXON on, Ctrl+S and Ctrl+Q would stop and start the output instead of arriving
            // as keys; with ICRNL on, Enter would arrive as 10 instead of 13.
            EXPECT_FALSE(during.c_iflag & (IXON | ICRNL)) << way.name;
            // Signals from keys stay on, or the typed byte 3 would be read as a key and not end
            // the program.
            EXPECT_TRUE(during.c_lflag & ISIG) << way.name;
        }
        if (!way.keys.empty()) child.type(way.keys);
        if (way.signal != 0) kill(child.pid, way.signal);
        const int status = child.wait();
        // -1 means the child did not end in time, and it must not be taken apart as a wait status.
        ASSERT_NE(status, -1) << way.name;
        if (way.killedby != 0) {
            // The child must die by the signal itself, not exit with a number after handling it,
            // so that a shell sees the true cause.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.killedby)
                << way.name << " " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == way.status)
                << way.name << " " << status;
        }
        // Modes belong to the terminal, not to the process, so what the child left behind can
        // still be read here.
        const termios after = defaultmodes(child.slave);
        EXPECT_EQ(after.c_lflag, before.c_lflag) << way.name;
        EXPECT_EQ(after.c_iflag, before.c_iflag) << way.name;
        EXPECT_EQ(after.c_oflag, before.c_oflag) << way.name;
        EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]) << way.name;
        EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]) << way.name;
        // "raw" was printed in colour: the colours are reset and the cursor shown.
        EXPECT_NE(child.output.find("\x1b[0m\x1b[?25h", afterraw), std::string::npos) << way.name;
    }
}

// Raw only while keys are read: once the program is done with them, a stop or a SIGKILL
// leaves the terminal in its own modes.
TEST(Terminal, ModesAreBackOnceTheKeysAreDone) {
    Child child;
    spawnonterminal(child, {"exit", "keysdone"});
    const termios before = defaultmodes(child.slave);
    ASSERT_TRUE(child.readuntil("done")) << child.output;
    // Read while the child is still running, so the modes were put back by the end of key reading
    // and not by an exit.
    const termios during = defaultmodes(child.slave);
    EXPECT_EQ(during.c_lflag, before.c_lflag);
    EXPECT_EQ(during.c_iflag, before.c_iflag);
    // SIGKILL cannot be caught, so no clean-up can run after it.
    kill(child.pid, SIGKILL);
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const termios after = defaultmodes(child.slave);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(Terminal, ConsoleBytesOnATerminalAndOnAPipe) {
    Child terminal;
    // Without the kernel's translation of line feeds, each \r in the output is one the console
    // wrote.
    spawnonterminal(terminal, {"print"}, false);
    const int status = terminal.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(
        terminal.output,
        "plain\r\n\x1b[0;97;44mA\x1b[0;91;40;5mB\x1b[0;33;44mC\r\n\x1b[0mx=1\x1b[10G\u25A0\r\n"
        "\x1b[2J\x1b[Htop\x1b[4;3H\aend\r\n\x1b[0m\x1b[?25h");

    Child piped;
    const std::string none;
    // An empty string, not nullptr: standard input is open and at its end.
    spawnonpipe(piped, {"print"}, &none);
    EXPECT_EQ(piped.wait(), 0);
    // The move to column 10 after "x=1" becomes 10 - 4 = 6 spaces, and the colours, the clear and
    // the other move vanish.
    EXPECT_EQ(piped.output, "plain\nABC\r\nx=1      \u25A0\ntop\aend\n");
}

TEST(Terminal, EndOfInputEndsGetchAtOnce) {
    struct Case {
        const char* name;
        const std::string* input;  // nullptr: standard input closed
        std::string output;
    };
    // The length is given because the first byte is zero and would end a plain literal. '<' is 60,
    // so the two bytes are those getch gives for F2.
    const std::string empty, two = "ab", function = std::string("\0<", 2);
    const Case cases[] = {
        {"closed", nullptr, "-1 -1\n"},
        {"empty", &empty, "-1 -1\n"},
        {"two bytes, read as they are", &two, "97 98 -1 -1\n"},
        {"no decoding off a terminal", &function, "0 60 -1 -1\n"},
    };
    for (const auto& c : cases) {
        Child child;
        spawnonpipe(child, {"eof"}, c.input);
        // A raw wait status of 0 means both a normal exit and exit status 0.
        EXPECT_EQ(child.wait(), 0) << c.name;
        // The outputs end in -1 twice: the end of input is reported again on the next call,
        // without waiting.
        EXPECT_EQ(child.output, c.output) << c.name;
    }
}

}  // namespace
