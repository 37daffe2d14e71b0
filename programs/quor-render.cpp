// quor-render: the viewer's picture of a view at any size, written to a PNG (and the escape
// counts to a PGM) row by row as the rows are finished, on every core.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "buildinfo.h"
#include "engine/viewfile.h"
#include "engine/viewpicture.h"
#include "platform/files.h"
#include "platform/outputs.h"
#include "platform/system.h"

namespace {

const char kUsage[] =
    "Usage: quor-render [--mode 0|1|2 | --size WxH] [--threads N] [--counts FILE] [-o FILE] "
    "[VIEW]\n"
    "\n"
    "Writes the picture the viewer draws for VIEW, exactly, at any size.\n"
    "\n"
    "  VIEW           a range file (QUORnnnn.QRG) or a PNG written by quor-render;\n"
    "                 the built-in view when absent\n"
    "  --mode M       the viewer's screen: 0 is 640x200, 1 is 640x350, 2 is 640x480 (default)\n"
    "  --size WxH     any size from 1x1 to 65535x65535\n"
    "  --threads N    rows computed at once (default: one per core), as many as\n"
    "                 a few tens of megabytes of rows allow\n"
    "  -o FILE        the picture, a 16-colour PNG carrying the view (default quor.png);\n"
    "                 - is standard output\n"
    "  --counts FILE  also the escape counts, as a binary PGM whose largest value,\n"
    "                 the iteration limit + 1, marks the points that never escaped\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "A progress bar is shown on standard error when it is a terminal.\n";

struct Options {
    int width = 640;
    int height = 480;
    int threads = 0;
    std::string view;
    std::string output = "quor.png";
    std::string counts;
};

[[noreturn]] void usageerror(const std::string& message) {
    std::fprintf(stderr, "quor-render: %s\nTry 'quor-render --help'.\n",
                 platform::visiblename(message).c_str());
    std::exit(2);
}

// A whole decimal number from low to high, or -1.
long number(const std::string& text, long low, long high) {
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

Options parseoptions(int argc, char** argv) {
    Options options;
    bool sized = false, moded = false, viewed = false, counted = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasvalue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasvalue = true;
        }
        auto take = [&]() -> std::string {
            if (hasvalue) return value;
            if (i + 1 >= argc) usageerror(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::puts("quor-render " QUOR_VERSION);
            std::exit(0);
        } else if (arg == "--mode") {
            const std::string text = take();
            static const int heights[] = {200, 350, 480};
            const long mode = number(text, 0, 2);
            if (mode < 0) usageerror("bad mode '" + text + "': want 0, 1 or 2");
            options.width = 640;
            options.height = heights[mode];
            moded = true;
        } else if (arg == "--size") {
            const std::string text = take();
            const std::size_t x = text.find_first_of("xX");
            const long w = x == std::string::npos ? -1 : number(text.substr(0, x), 1, 65535);
            const long h = x == std::string::npos ? -1 : number(text.substr(x + 1), 1, 65535);
            if (w < 0 || h < 0) {
                usageerror("bad size '" + text + "': want WxH, each from 1 to 65535");
            }
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
            sized = true;
        } else if (arg == "--threads") {
            const std::string text = take();
            const long n = number(text, 1, 1024);
            if (n < 0) usageerror("bad thread count '" + text + "': want 1 to 1024");
            options.threads = static_cast<int>(n);
        } else if (arg == "-o" || arg == "--output") {
            options.output = take();
        } else if (arg == "--counts") {
            options.counts = take();
            counted = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageerror("unknown option '" + arg + "'");
        } else if (viewed) {
            usageerror("more than one VIEW: '" + options.view + "' and '" + arg + "'");
        } else {
            options.view = arg;
            viewed = true;
        }
    }
    if (sized && moded) usageerror("--mode and --size exclude each other");
    if (options.output.empty()) usageerror("-o needs a file name");
    if (counted && options.counts.empty()) usageerror("--counts needs a file name");
    if (viewed && options.view.empty()) usageerror("VIEW needs a file name");
    if (!options.counts.empty() && platform::sameoutput(options.output, options.counts)) {
        usageerror("the picture and the counts cannot go to the same file");
    }
    return options;
}

std::atomic<bool> progressshown{false};

extern "C" void onsignal(int signal) {
    platform::discardoutputs();
    if (progressshown.load()) {
        const char newline = '\n';
        (void)!write(STDERR_FILENO, &newline, 1);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    raise(signal);
}

// Every signal whose default action ends the process, but SIGXFSZ (ignored while the outputs
// are written): the temporaries go first.
void installsignalhandlers() {
    for (const int signal : platform::endingsignals()) {
        if (signal == SIGXFSZ) continue;
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onsignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// A message naming what went wrong, with whatever a name in it holds made visible.
[[noreturn]] void fail(const std::string& message) {
    platform::discardoutputs();
    if (progressshown.load()) std::fputc('\n', stderr);
    std::fprintf(stderr, "quor-render: %s\n", platform::visiblename(message).c_str());
    std::exit(1);
}

std::string clock(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// The columns of the terminal on standard error; 80 when it does not say.
int terminalcolumns() {
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

// One line on a terminal, redrawn in place a few times a second, as wide as the terminal
// allows: never into its last column, so that the line never wraps and each redraw replaces it.
class ProgressBar {
  public:
    explicit ProgressBar(int rows) : rows_(rows), start_(Clock::now()) {}

    void update(int done) {
        const Clock::time_point now = Clock::now();
        if (done < rows_ && now - drawn_ < std::chrono::milliseconds(100)) return;
        drawn_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        std::string left = "--:-- left";
        if (done == rows_) {
            left = "done in " + clock(elapsed);
        } else if (done > 0 && elapsed >= 0.5) {
            left = clock(elapsed * (rows_ - done) / done) + " left";
        }
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%",
                      static_cast<int>(static_cast<long long>(done) * 100 / rows_));
        // The most that fits, in this order: the whole text, the percentage and the time left,
        // the percentage alone; a bar of 10 to 30 characters before it, or none.
        const std::string texts[] = {
            std::to_string(done) + "/" + std::to_string(rows_) + " rows " + percent + "  " + left,
            std::string(percent) + "  " + left, percent};
        const std::size_t room = static_cast<std::size_t>(terminalcolumns() - 1);
        constexpr std::size_t kShortestBar = 10, kLongestBar = 30, kAroundBar = 3;  // "[", "] "
        std::string line;
        for (const std::string& text : texts) {
            if (text.size() + kAroundBar + kShortestBar > room) continue;
            const std::size_t width = std::min(kLongestBar, room - text.size() - kAroundBar);
            const auto filled =
                static_cast<std::size_t>(static_cast<long long>(done) * width / rows_);
            line = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + text;
            break;
        }
        if (line.empty()) line = std::string(percent).substr(0, room);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        progressshown = true;
        if (done == rows_) {
            std::fputc('\n', stderr);
            progressshown = false;
        }
    }

  private:
    using Clock = std::chrono::steady_clock;
    const int rows_;
    const Clock::time_point start_;
    Clock::time_point drawn_{};
};

}  // namespace

int main(int argc, char** argv) {
    if (!platform::openstandarddescriptors()) {
        std::fprintf(stderr, "quor-render: cannot open /dev/null: %s\n", std::strerror(errno));
        return 1;
    }
    const Options options = parseoptions(argc, argv);

    RangeRecord chosen = kBuiltinView;
    std::string error;
    if (!options.view.empty() && !readviewfile(options.view, chosen, error)) {
        fail("cannot use '" + options.view + "' as a view: " + error);
    }

    installsignalhandlers();
    const platform::FileSizeSignalIgnored quiet;
    platform::OutputFile png, counts;
    if (!platform::openoutput(options.output, png, error)) {
        fail("cannot write '" + options.output + "': " + error);
    }
    if (!options.counts.empty() && !platform::openoutput(options.counts, counts, error)) {
        fail("cannot write '" + options.counts + "': " + error);
    }

    const bool showprogress = isatty(STDERR_FILENO) != 0;
    std::unique_ptr<ProgressBar> progress;
    const PictureFailure failure = writeviewpicture(
        chosen, options.width, options.height, options.threads, png.file, counts.file,
        [&](int done, int rows) {
            if (!showprogress) return;
            if (!progress) progress = std::make_unique<ProgressBar>(rows);
            progress->update(done);
        },
        error);
    if (failure == PictureFailure::png) fail("cannot write '" + options.output + "': " + error);
    if (failure == PictureFailure::counts) fail("cannot write '" + options.counts + "': " + error);
    const platform::OutputFile* failed = nullptr;
    if (!platform::commitoutputs({&png, &counts}, &failed, error)) {
        fail("cannot write '" + failed->name + "': " + error);
    }
    return 0;
}
