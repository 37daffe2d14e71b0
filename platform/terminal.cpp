#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>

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

void restoreatexit() { restoreterminal(); }

void setexithook() {
    if (!exithookset) {
        exithookset = true;
        std::atexit(restoreatexit);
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

void extended(int scan) {
    keys.push_back(0);
    keys.push_back(scan);
}

// The PC's scan codes of a function key for no modifier, Shift, Ctrl and Alt.
struct FunctionKey {
    int plain, shift, ctrl, alt;
};
constexpr FunctionKey kFunctionKeys[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};

// Cursor keys with no modifier, Ctrl and Alt (0 where the PC has no code).
struct CursorKey {
    int plain, ctrl, alt;
};
constexpr CursorKey kUp{72, 141, 152}, kDown{80, 145, 160}, kLeft{75, 115, 155},
    kRight{77, 116, 157}, kHome{71, 119, 151}, kEnd{79, 117, 159}, kPgUp{73, 132, 153},
    kPgDn{81, 118, 161}, kIns{82, 146, 162}, kDel{83, 147, 163};

// The xterm modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4.
void functionkey(int n, int modifier) {
    const FunctionKey& k = kFunctionKeys[n - 1];
    const int bits = modifier > 1 ? modifier - 1 : 0;
    extended(bits & 4 ? k.ctrl : bits & 2 ? k.alt : bits & 1 ? k.shift : k.plain);
}

void cursorkey(const CursorKey& k, int modifier) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const int scan = bits & 4 ? k.ctrl : bits & 2 ? k.alt : k.plain;
    extended(scan != 0 ? scan : k.plain);
}

// CSI sequences: ESC [ params final. Unknown ones are dropped.
void decodecsi() {
    std::string params;
    int c = sequencebyte();
    if (c == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        c = sequencebyte();
        if (c >= 'A' && c <= 'E') functionkey(c - 'A' + 1, 1);
        return;
    }
    while (c >= 0x20 && c <= 0x3F) {
        params += static_cast<char>(c);
        c = sequencebyte();
    }
    if (c < 0x40 || c > 0x7E) return;  // cut short

    int first = 0, modifier = 1;
    const auto semicolon = params.find(';');
    first = std::atoi(params.c_str());
    if (semicolon != std::string::npos) modifier = std::atoi(params.c_str() + semicolon + 1);

    switch (c) {
        case 'A': cursorkey(kUp, modifier); return;
        case 'B': cursorkey(kDown, modifier); return;
        case 'C': cursorkey(kRight, modifier); return;
        case 'D': cursorkey(kLeft, modifier); return;
        case 'H': cursorkey(kHome, modifier); return;
        case 'F': cursorkey(kEnd, modifier); return;
        case 'P': case 'Q': case 'R': case 'S': functionkey(c - 'P' + 1, modifier); return;
        case 'Z': extended(15); return;  // Shift+Tab
        case '~': break;
        default: return;
    }
    switch (first) {
        case 1: case 7: cursorkey(kHome, modifier); return;
        case 4: case 8: cursorkey(kEnd, modifier); return;
        case 2: cursorkey(kIns, modifier); return;
        case 3: cursorkey(kDel, modifier); return;
        case 5: cursorkey(kPgUp, modifier); return;
        case 6: cursorkey(kPgDn, modifier); return;
        case 11: case 12: case 13: case 14: case 15: functionkey(first - 10, modifier); return;
        case 17: case 18: case 19: case 20: case 21: functionkey(first - 11, modifier); return;
        case 23: case 24: functionkey(first - 12, modifier); return;
        default: return;
    }
}

// SS3 sequences: ESC O x, sent for F1-F4 and, in application mode, the cursor keys.
void decodess3() {
    const int c = sequencebyte();
    switch (c) {
        case 'P': case 'Q': case 'R': case 'S': functionkey(c - 'P' + 1, 1); return;
        case 'A': cursorkey(kUp, 1); return;
        case 'B': cursorkey(kDown, 1); return;
        case 'C': cursorkey(kRight, 1); return;
        case 'D': cursorkey(kLeft, 1); return;
        case 'H': cursorkey(kHome, 1); return;
        case 'F': cursorkey(kEnd, 1); return;
        default: return;
    }
}

// The PC's scan code of a letter, for Alt+letter (sent by terminals as ESC letter).
int letterscan(int c) {
    static constexpr char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c < 'a' || c > 'z') return 0;
    for (int i = 0; i < static_cast<int>(sizeof kRows); ++i) {
        if (kRows[i] == c) return 16 + i;
    }
    return 0;
}

// Reads one key from a terminal and queues its codes (none for an unknown sequence).
void decodekey(int c) {
    switch (c) {
        case 27: {
            const int next = sequencebyte();
            if (next == '[') {
                decodecsi();
            } else if (next == 'O') {
                decodess3();
            } else if (next >= 0 && letterscan(next) != 0) {
                extended(letterscan(next));
            } else {
                if (next >= 0) unread.push_front(static_cast<unsigned char>(next));
                keys.push_back(27);  // Esc on its own
            }
            return;
        }
        case 127:
        case 8: keys.push_back(8); return;
        case 0: extended(3); return;  // Ctrl+Space / Ctrl+@, as the PC's Ctrl+2
        default: keys.push_back(c); return;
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

void restoreterminal() {
    if (rawactive) {
        rawactive = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &savedmodes);
    }
    if (styled) {
        styled = 0;
        static const char kReset[] = "\x1b[0m\x1b[?25h";
        [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kReset, sizeof kReset - 1);
    }
}

}  // namespace platform
