// The terminal: raw mode, escape sequences decoded into key codes, and putting it back.
#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>

#include "platform/pckeys.h"
#include "platform/system.h"

namespace platform {

namespace {

// Read by restoreterminal, which may run inside a signal handler.
termios savedmodes;
volatile std::sig_atomic_t rawactive = 0;
volatile std::sig_atomic_t styled = 0;  // escape sequences went to the terminal

bool exithookset = false;
int stdoutisatty = -1;

// Key codes decoded but not yet handed out (a function key is two: 0 and its scan code).
std::deque<int> keys;
std::deque<unsigned char> unread;  // bytes read ahead while decoding a sequence
bool endofinput = false;

constexpr int kSequenceWaitMs = 30;  // the rest of an escape sequence arrives within this

void restoreatexit() {
    restoreterminal();
}

// The terminal is put back at exit, and by the stops that skip the exit handlers.
void setexithook() {
    if (!exithookset) {
        exithookset = true;
        std::atexit(restoreatexit);
        setstoprestorer(restoreterminal);
    }
}

void enterraw() {
    if (rawactive || !isatty(STDIN_FILENO)) return;
    termios modes;
    if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
    savedmodes = modes;
    setexithook();
    modes.c_lflag &= ~(ICANON | ECHO);
    modes.c_iflag &= ~(IXON | ICRNL);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    rawactive = 1;
    // TCSANOW: TCSAFLUSH would throw away the rest of a key's escape sequence.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) rawactive = 0;
}

// Back to the modes the terminal had: async-signal-safe.
void leaveraw() {
    if (rawactive) {
        rawactive = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &savedmodes);
    }
}

bool readable(int timeoutms) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutms);
    } while (r < 0 && errno == EINTR);
    // End of input and errors count as readable: the read then reports them.
    return r > 0;
}

// One byte, waiting for it; -1 at the end of input or on an error.
int readbyte() {
    if (!unread.empty()) {
        const int c = unread.front();
        unread.pop_front();
        return c;
    }
    unsigned char c;
    ssize_t n;
    do {
        n = read(STDIN_FILENO, &c, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

// A byte of an escape sequence, or -1 when none follows in time.
int sequencebyte() {
    if (unread.empty() && !readable(kSequenceWaitMs)) return -1;
    return readbyte();
}

// A key's codes as getch hands them out: its character, or 0 and then its scan code.
void push(std::optional<KeyStroke> key) {
    if (!key) return;  // a sequence we do not know: dropped
    keys.push_back(key->ascii);
    if (key->ascii == 0) keys.push_back(key->scan);
}

// The rest of an escape sequence after its ESC, as far as it came in time: "[", parameters and
// a final byte, "[[" and a letter, "O" and a byte, or a letter (Alt and the letter). Empty when
// the ESC stands alone; a byte that starts no sequence is left to be read as a key.
std::string escapesequence() {
    const int next = sequencebyte();
    std::string sequence;
    if (next == '[') {
        sequence = "[";
        int c = sequencebyte();
        if (c == '[') {
            sequence += '[';
            c = sequencebyte();
        } else {
            while (c >= 0x20 && c <= 0x3F) {
                sequence += static_cast<char>(c);
                c = sequencebyte();
            }
        }
        if (c >= 0) sequence += static_cast<char>(c);
    } else if (next == 'O') {
        sequence = "O";
        const int c = sequencebyte();
        if (c >= 0) sequence += static_cast<char>(c);
    } else if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
        sequence = std::string(1, static_cast<char>(next));
    } else if (next >= 0) {
        unread.push_front(static_cast<unsigned char>(next));
    }
    return sequence;
}

// Reads one key from a terminal and queues its codes (none for an unknown sequence).
void decodekey(int c) {
    switch (c) {
        case 27: {
            const std::string sequence = escapesequence();
            if (sequence.empty()) {
                keys.push_back(27);  // Esc on its own
            } else {
                push(pcterminalkey(sequence));
            }
            return;
        }
        case 127:
        case 8:
            keys.push_back(8);
            return;
        case 0:  // Ctrl+Space or Ctrl+@, as the PC's Ctrl+2
            push(pckeypress('2', KeyMods{.ctrl = true}));
            return;
        default:
            keys.push_back(c);
            return;
    }
}

// Moves one key's codes into the queue; false at the end of input.
bool fetchkey() {
    const int c = readbyte();
    if (c < 0) {
        endofinput = true;
        return false;
    }
    if (isatty(STDIN_FILENO)) {
        decodekey(c);
    } else {
        keys.push_back(c);
    }
    return true;
}

}  // namespace

void terminalwrite(std::string_view bytes) {
    if (terminalisatty() && bytes.find('\x1b') != std::string_view::npos) {
        setexithook();
        styled = 1;
    }
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nobody left to read it
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool terminalisatty() {
    if (stdoutisatty < 0) stdoutisatty = isatty(STDOUT_FILENO) ? 1 : 0;
    return stdoutisatty == 1;
}

bool terminalkeywaiting() {
    enterraw();
    while (keys.empty() && !endofinput && (!unread.empty() || readable(0))) {
        if (!fetchkey()) break;
    }
    return !keys.empty();
}

int terminalreadkey() {
    enterraw();
    while (keys.empty()) {
        if (endofinput || !fetchkey()) return -1;
    }
    const int code = keys.front();
    keys.pop_front();
    return code;
}

// The keys typed meanwhile stay with the terminal, processed by its own modes, for whoever
// reads them next.
void terminalkeysdone() {
    leaveraw();
}

void restoreterminal() {
    leaveraw();
    if (styled) {
        styled = 0;
        static const char kReset[] = "\x1b[0m\x1b[?25h";
        [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    }
}

}  // namespace platform
