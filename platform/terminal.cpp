// The terminal: raw mode, escape sequences decoded into key codes, and putting it back.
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

// A key's PC scan codes with no modifier, Shift, Ctrl and Alt (0: as without the modifier).
struct PcKey {
    int plain, shift, ctrl, alt;
};
constexpr PcKey kF1{59, 84, 94, 104}, kF2{60, 85, 95, 105}, kF3{61, 86, 96, 106},
    kF4{62, 87, 97, 107}, kF5{63, 88, 98, 108}, kF6{64, 89, 99, 109}, kF7{65, 90, 100, 110},
    kF8{66, 91, 101, 111}, kF9{67, 92, 102, 112}, kF10{68, 93, 103, 113}, kF11{133, 135, 137, 139},
    kF12{134, 136, 138, 140}, kUp{72, 0, 141, 152}, kDown{80, 0, 145, 160}, kLeft{75, 0, 115, 155},
    kRight{77, 0, 116, 157}, kHome{71, 0, 119, 151}, kEnd{79, 0, 117, 159}, kPgUp{73, 0, 132, 153},
    kPgDn{81, 0, 118, 161}, kIns{82, 0, 146, 162}, kDel{83, 0, 147, 163};

// Sequences by their final byte (ESC [ final, ESC O final) or their number (ESC [ n ~).
struct Named {
    int code;
    const PcKey* key;
};
constexpr Named kByFinal[] = {
    {'A', &kUp},  {'B', &kDown}, {'C', &kRight}, {'D', &kLeft}, {'H', &kHome},
    {'F', &kEnd}, {'P', &kF1},   {'Q', &kF2},    {'R', &kF3},   {'S', &kF4},
};
constexpr Named kByNumber[] = {
    {1, &kHome}, {7, &kHome}, {4, &kEnd}, {8, &kEnd},  {2, &kIns},  {3, &kDel},  {5, &kPgUp},
    {6, &kPgDn}, {11, &kF1},  {12, &kF2}, {13, &kF3},  {14, &kF4},  {15, &kF5},  {17, &kF6},
    {18, &kF7},  {19, &kF8},  {20, &kF9}, {21, &kF10}, {23, &kF11}, {24, &kF12},
};
constexpr const PcKey* kLinuxConsole[] = {&kF1, &kF2, &kF3, &kF4, &kF5};  // ESC [ [ A..E

template <std::size_t N>
const PcKey* find(const Named (&table)[N], int code) {
    for (const Named& n : table) {
        if (n.code == code) return n.key;
    }
    return nullptr;
}

// The xterm modifier parameter is 1 + Shift 1 + Alt 2 + Ctrl 4.
void press(const PcKey* key, int modifier) {
    if (key == nullptr) return;  // a sequence we do not know: dropped
    const int bits = modifier > 1 ? modifier - 1 : 0;
    const int scan = bits & 4 ? key->ctrl : bits & 2 ? key->alt : bits & 1 ? key->shift : 0;
    extended(scan != 0 ? scan : key->plain);
}

// ESC [ parameters final.
void decodecsi() {
    int c = sequencebyte();
    if (c == '[') {
        c = sequencebyte();
        if (c >= 'A' && c <= 'E') press(kLinuxConsole[c - 'A'], 1);
        return;
    }
    std::string params;
    while (c >= 0x20 && c <= 0x3F) {
        params += static_cast<char>(c);
        c = sequencebyte();
    }
    if (c < 0x40 || c > 0x7E) return;  // cut short
    const int number = std::atoi(params.c_str());
    const auto semicolon = params.find(';');
    const int modifier =
        semicolon == std::string::npos ? 1 : std::atoi(params.c_str() + semicolon + 1);
    if (c == 'Z') {
        extended(15);  // Shift+Tab
    } else if (c == '~') {
        press(find(kByNumber, number), modifier);
    } else {
        press(find(kByFinal, c), modifier);
    }
}

// ESC O final: F1-F4, and the cursor keys in application mode.
void decodess3() {
    press(find(kByFinal, sequencebyte()), 1);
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
        case 8:
            keys.push_back(8);
            return;
        case 0:  // Ctrl+Space or Ctrl+@, as the PC's Ctrl+2
            extended(3);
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
