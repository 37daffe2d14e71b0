// quor-render: the viewer's picture of a view at any size, written to a PNG (and the escape
// counts to a PGM) row by row as the rows are finished, on every core; and zoom movies, one
// PNG per frame or one YUV4MPEG2 stream.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "buildinfo.h"
#include "engine/viewpicture.h"
#include "engine/zoomframes.h"
#include "platform/files.h"
#include "platform/outputs.h"
#include "platform/palette.h"
#include "platform/png.h"
#include "platform/system.h"
#include "programs/renderprogress.h"
#include "userfiles/viewfile.h"
#include "userfiles/viewsdir.h"

namespace {

const char kUsage[] =
    "Usage: quor-render [--mode 0|1|2 | --size WxH] [--fit] [--threads N] [--counts FILE]\n"
    "                   [-o FILE] [--] [VIEW]\n"
    "       quor-render --frames N [--from VIEW0] [--frame-range A-B] [--resume]\n"
    "                   [--format png|y4m] [--mode 0|1|2 | --size WxH] [--fit] [--threads N]\n"
    "                   -o PATTERN [--] [VIEW]\n"
    "\n"
    "Writes the picture the viewer draws for VIEW, exactly, at any size.\n"
    "\n"
    "  VIEW           a range file (QUORnnnn.QRG) or a PNG written by quor-render;\n"
    "                 the built-in view when absent. Looked for as the viewer does:\n"
    "                 the name, with .QRG, or a saved view's number (3 is QUOR0003.QRG),\n"
    "                 in the directory of saved views, then the name as typed from the\n"
    "                 working directory\n"
    "  --mode M       the viewer's screen: 0 is 640x200, 1 is 640x350, 2 is 640x480 (default)\n"
    "  --size WxH     any size from 1x1 to 65535x65535\n"
    "  --threads N    rows computed at once (default: one per core), as many as\n"
    "                 a few tens of megabytes of rows allow\n"
    "  -o FILE        the picture, a 16-colour PNG carrying the view (default quor.png);\n"
    "                 - is standard output\n"
    "  --counts FILE  also the escape counts, as a binary PGM whose largest value,\n"
    "                 the iteration limit + 1, marks the points that never escaped\n"
    "  --fit          widen the view's shorter side about its centre to the picture's\n"
    "                 shape (the PNG carries the widened view)\n"
    "\n"
    "Zoom movies:\n"
    "  --frames N     N frames zooming from VIEW0 into VIEW, centred on VIEW's centre,\n"
    "                 each side changing by one factor from frame to frame\n"
    "  --from VIEW0   the first frame's width and height (default: the built-in view)\n"
    "  -o PATTERN     one PNG per frame, named by a frame number as in printf\n"
    "                 (frames/f%05d.png); for y4m a file, or - for standard output\n"
    "  --format F     png (default), or y4m: one YUV4MPEG2 4:4:4 stream at 25 frames\n"
    "                 a second\n"
    "  --frame-range A-B  only frames A to B (counted from 0), the same bytes as in a\n"
    "                 whole run\n"
    "  --resume       skip the frames whose PNG is there already, whole\n"
    "\n"
    "  --             the end of the options: what follows is VIEW (a VIEW that\n"
    "                 begins with one dash, such as -5, needs none)\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "A progress bar is shown on standard error when it is a terminal.\n"
    "Every file appears whole or not at all.\n";

enum class Format { png, y4m };

/// An output name with at most one frame number in it, printf-style (%d, %5d, %05d; %% is
/// a percent sign).
struct Pattern {
    std::string before, after;
    bool numbered = false;
    bool zeros = false;
    int width = 0;

    /// The name of a frame (0 or more): the number padded to width, so that frames never share
    /// a name, whatever the width.
    std::string name(int frame) const {
        if (!numbered) return before;
        std::string number = std::to_string(frame);
        const auto columns = static_cast<std::size_t>(width);
        if (number.size() < columns) number.insert(0, columns - number.size(), zeros ? '0' : ' ');
        return before + number + after;
    }
};

struct Options {
    int width = 640;
    int height = 480;
    int threads = 0;
    std::string view;
    std::string output = "quor.png";
    std::string counts;
    bool fit = false;
    // A movie: any of the movie's options given.
    bool movie = false;
    int frames = 1;
    std::string from;
    int first = 0, last = -1;  // the frames to render
    Format format = Format::png;
    bool resume = false;
    Pattern pattern;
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

// The pattern in text, or false when it holds a % that is no frame number, or two of them.
bool parsepattern(const std::string& text, Pattern& pattern) {
    std::string* part = &pattern.before;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        if (pattern.numbered) return false;
        std::size_t j = i + 1;
        if (j < text.size() && text[j] == '0') {
            pattern.zeros = true;
            ++j;
        }
        const std::size_t digits = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j - digits > 2 || j >= text.size() || text[j] != 'd') return false;
        pattern.width = digits == j ? 0 : std::stoi(text.substr(digits, j - digits));
        pattern.numbered = true;
        part = &pattern.after;
        i = j;
    }
    return true;
}

// Why the frames cannot have the names the pattern makes, or empty: a frame number in a
// directory of the name rather than in the file's own name (where a "/.." after it would make
// every frame one file), or names longer than the system takes, whole or in one of their parts.
// The last frame's name is the longest.
std::string patternproblem(const Pattern& pattern, int frames) {
    if (pattern.after.find('/') != std::string::npos) {
        return "the frame number belongs in the file's name, not in a directory";
    }
    const std::string longest = pattern.name(frames - 1);
    if (longest.size() >= PATH_MAX) {
        return "its names are " + std::to_string(longest.size()) + " bytes long, more than the " +
               std::to_string(PATH_MAX - 1) + " a path may have";
    }
    const std::size_t slash = longest.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : longest.substr(0, slash + 1);
    long longestpart = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (longestpart <= 0) longestpart = NAME_MAX;
    for (std::size_t start = 0; start <= longest.size();) {
        std::size_t end = longest.find('/', start);
        if (end == std::string::npos) end = longest.size();
        if (end - start > static_cast<std::size_t>(longestpart)) {
            return "a part of its names is " + std::to_string(end - start) +
                   " bytes long, more than the " + std::to_string(longestpart) +
                   " a name may have there";
        }
        start = end + 1;
    }
    return {};
}

Options parseoptions(int argc, char** argv) {
    Options options;
    bool sized = false, moded = false, viewed = false, counted = false, framed = false;
    bool outputgiven = false, fromgiven = false;
    std::string range;
    bool ended = false;  // by "--"
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" every argument is a VIEW, and before it any that is no option: a name that
        // begins with one dash (-5) too, as the viewer takes it. -o and -h are the options of one
        // dash.
        if (ended || (arg != "-o" && arg != "-h" && arg.rfind("--", 0) != 0)) {
            if (viewed) {
                usageerror("more than one VIEW: '" + options.view + "' and '" + arg + "'");
            }
            options.view = arg;
            viewed = true;
            continue;
        }
        if (arg == "--") {
            ended = true;
            continue;
        }
        std::string value;
        bool hasvalue = false;
        if (arg.find('=') != std::string::npos) {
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
            outputgiven = true;
        } else if (arg == "--fit") {
            options.fit = true;
        } else if (arg == "--frames") {
            const std::string text = take();
            const long n = number(text, 1, kMostFrames);
            if (n < 0) {
                usageerror("bad frame count '" + text + "': want 1 to " +
                           std::to_string(kMostFrames));
            }
            options.frames = static_cast<int>(n);
            options.movie = framed = true;
        } else if (arg == "--from") {
            options.from = take();
            options.movie = fromgiven = true;
        } else if (arg == "--frame-range") {
            range = take();
            options.movie = true;
        } else if (arg == "--format") {
            const std::string text = take();
            if (text == "png") {
                options.format = Format::png;
            } else if (text == "y4m") {
                options.format = Format::y4m;
            } else {
                usageerror("unknown format '" + text + "': want png or y4m");
            }
            options.movie = true;
        } else if (arg == "--resume") {
            options.resume = options.movie = true;
        } else if (arg == "--counts") {
            options.counts = take();
            counted = true;
        } else {
            usageerror("unknown option '" + arg + "'");
        }
    }
    if (sized && moded) usageerror("--mode and --size exclude each other");
    if (options.output.empty()) usageerror("-o needs a file name");
    if (counted && options.counts.empty()) usageerror("--counts needs a file name");
    if (viewed && options.view.empty()) usageerror("VIEW needs a file name");
    if (!options.counts.empty() && platform::sameoutput(options.output, options.counts)) {
        usageerror("the picture and the counts cannot go to the same file");
    }
    if (!options.movie) return options;

    const int n = options.frames;
    if (counted) usageerror("--counts is for one picture, not a movie");
    if (fromgiven && options.from.empty()) usageerror("--from needs a file name");
    if (!framed && (fromgiven || !range.empty()))
        usageerror("--from and --frame-range need --frames");
    options.last = n - 1;
    if (!range.empty()) {
        const std::size_t dash = range.find('-');
        const long a = dash == std::string::npos ? -1 : number(range.substr(0, dash), 0, n - 1);
        const long b = dash == std::string::npos ? -1 : number(range.substr(dash + 1), 0, n - 1);
        if (a < 0 || b < 0 || a > b) {
            usageerror("bad frame range '" + range +
                       "': want A-B with 0 <= A <= B <= " + std::to_string(n - 1));
        }
        options.first = static_cast<int>(a);
        options.last = static_cast<int>(b);
    }
    if (options.format == Format::y4m) {
        if (options.resume) usageerror("--resume is for PNG frames, not a y4m stream");
        if (!outputgiven) options.output = "quor.y4m";
        options.pattern.before = options.output;
        return options;
    }
    if (!parsepattern(options.output, options.pattern)) {
        usageerror("bad PATTERN '" + options.output +
                   "': want one frame number such as %05d, and %% for a percent sign");
    }
    if (n > 1 && !options.pattern.numbered) {
        usageerror("-o '" + options.output + "' has no frame number for " + std::to_string(n) +
                   " frames: name them like frames/f%05d.png");
    }
    if (n > 1 && options.output == "-") usageerror("PNG frames cannot go to standard output");
    if (options.pattern.numbered) {
        const std::string problem = patternproblem(options.pattern, n);
        if (!problem.empty()) usageerror("bad PATTERN '" + options.output + "': " + problem);
    }
    return options;
}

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

[[noreturn]] void cannotwrite(const std::string& name, const std::string& error) {
    fail("cannot write '" + name + "': " + error);
}

[[noreturn]] void cannotuse(const std::string& name, const std::string& error) {
    fail("cannot use '" + name + "' as a view: " + error);
}

// The view a name gives, looked for by the viewer's names: in the directory of saved views, as
// the viewer finds it (none when it has none), then as typed from the working directory. The
// failure names the file found when it is no view, or the name as given when nothing is found.
ViewRecord readview(const std::string& name) {
    if (name.empty()) return kBuiltinView;
    std::string views = viewsdirectory(QUOR_INSTALL_BINDIR);
    const ViewsDirState state = views.empty() ? ViewsDirState::unusable : viewsdirstate(views);
    if (state == ViewsDirState::unusable) views.clear();
    const ViewFound found = findview(
        viewcandidates(views, state == ViewsDirState::ready, platform::currentdir(), name));
    // The file in full, unless it is the name as given.
    const ViewCandidate& file = found.file;
    if (found.outcome == ViewFound::Outcome::unusable) {
        cannotuse(file.typed ? name : file.name, found.error);
    }
    if (found.outcome == ViewFound::Outcome::missing) cannotuse(name, found.error);
    return found.record;
}

// Whether a view given to a picture reads back from it: the view reader refuses an edge past
// kLargestEdge, and a picture carrying such a view could never be opened again. False with the
// reader's reason in error.
bool readsback(const ViewRecord& view, std::string& error) {
    const ViewBytes bytes = encodeview(view);
    ViewRecord unused;
    return decodeview(bytes.data(), bytes.size(), unused, error);
}

// Whether name holds the PNG that frame's view gives at width x height already, whole: a
// regular file with that view in its chunk, and a whole PNG of that size (every chunk's check
// right, the image data all its rows, the end there). Anything less, whatever damaged it, is
// rendered again.
bool framedone(const std::string& name, const ViewRecord& frame, int width, int height) {
    ViewRecord found;
    std::string unused;
    if (!readviewfile(name, found, unused) || encodeview(found) != encodeview(frame)) {
        return false;
    }
    platform::FileKind kind = platform::FileKind::none;
    std::FILE* file = platform::openregularfile(name, kind);
    if (file == nullptr) return false;
    const bool whole = platform::pngwhole(file, width, height, unused);
    std::fclose(file);
    return whole;
}

// A palette colour as Y'CbCr by BT.601 in studio range (Y' 16 to 235, Cb and Cr 16 to 240),
// rounded to the nearest, in integers: Y' = 16 + (65.481 R + 128.553 G + 24.966 B) / 255,
// Cb = 128 + (-37.797 R - 74.203 G + 112 B) / 255, Cr = 128 + (112 R - 93.786 G - 18.214 B)
// / 255.
std::array<std::uint8_t, 3> ycbcr(std::uint32_t rgb) {
    const long r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    const long scale = 255000, halfscale = scale / 2;
    const long y = 16 * scale + 65481 * r + 128553 * g + 24966 * b;
    const long cb = 128 * scale - 37797 * r - 74203 * g + 112000 * b;
    const long cr = 128 * scale + 112000 * r - 93786 * g - 18214 * b;
    return {static_cast<std::uint8_t>((y + halfscale) / scale),
            static_cast<std::uint8_t>((cb + halfscale) / scale),
            static_cast<std::uint8_t>((cr + halfscale) / scale)};
}

// The palette indices a y4m frame keeps from its Y' plane for its Cb and Cr planes, two to a
// byte, at most: a frame up to 67 million pixels (7680x4320 takes 16.6 MB) is computed once.
// A larger one is computed again for each plane, the same rows each time, so that neither the
// memory nor any temporary file grows with the frame's size.
constexpr std::size_t kHeldIndexBytes = std::size_t{32} << 20;

// One frame into a YUV4MPEG2 stream, whose planes (all of Y', then Cb, then Cr) come one after
// the other: written as the rows are finished, Y' from the rows themselves, Cb and Cr from the
// indices held or from the rows computed again.
void writey4mframe(const ViewRecord& view, const Options& options, std::FILE* out, bool header,
                   const std::function<void(int rowsdone, int rows)>& rowsdone) {
    std::array<std::array<std::uint8_t, 3>, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = ycbcr(platform::kVgaPalette[i]);
    const auto pixels =
        static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height);
    const bool held = (pixels + 1) / 2 <= kHeldIndexBytes;
    std::vector<std::uint8_t> indices(held ? (pixels + 1) / 2 : 0);
    std::vector<std::uint8_t> plane;
    int width = 0, height = 0;
    auto writeplane = [&]() {
        if (std::fwrite(plane.data(), 1, plane.size(), out) != plane.size()) {
            fail("cannot write '" + options.output + "': " + std::strerror(errno));
        }
    };
    const int passes = held ? 1 : 3;
    for (int pass = 0; pass < passes; ++pass) {
        viewpicturerows(view, options.width, options.height, options.threads,
                        [&](const std::uint8_t* row, const std::int32_t*, int y, int columns,
                            int rows, std::int32_t) {
                            if (pass == 0 && y == 0) {
                                width = columns;
                                height = rows;
                                if (header) {
                                    std::fprintf(out, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444\n",
                                                 width, height);
                                }
                                std::fputs("FRAME\n", out);
                            }
                            plane.resize(static_cast<std::size_t>(columns));
                            for (int x = 0; x < columns; ++x) {
                                plane[x] = colours[row[x] & 15][pass];
                            }
                            writeplane();
                            if (held) {
                                const std::size_t at = static_cast<std::size_t>(y) * columns;
                                for (int x = 0; x < columns; ++x) {
                                    const std::size_t i = at + x;
                                    const int shift = (i & 1) != 0 ? 4 : 0;
                                    indices[i / 2] = static_cast<std::uint8_t>(
                                        (indices[i / 2] & ~(15 << shift)) | (row[x] & 15) << shift);
                                }
                            }
                            rowsdone(pass * rows + y + 1, passes * rows);
                            return true;
                        });
    }
    if (!held) return;
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                const std::size_t i = at + x;
                plane[x] = colours[indices[i / 2] >> ((i & 1) != 0 ? 4 : 0) & 15][p];
            }
            writeplane();
        }
    }
}

// A frame of the movie's size and format where every point escapes at once, thrown away: what
// a frame takes besides its points.
void writeblankframe(const Options& options) {
    const ViewRecord outside = {{10, 11, 11, 10}, 2.0f};
    std::FILE* nowhere = std::fopen("/dev/null", "wb");
    if (nowhere == nullptr) return;
    std::string unused;
    if (options.format == Format::y4m) {
        writey4mframe(outside, options, nowhere, false, [](int, int) {});
    } else {
        writeviewpicture(outside, options.width, options.height, options.threads, nowhere, nullptr,
                         {}, unused);
    }
    std::fclose(nowhere);
}

// Frames first..last of a zoom movie, one at a time, each put in place whole as it is done.
int rendermovie(const Options& options) {
    ViewRecord from = readview(options.from);
    ViewRecord to = readview(options.view);
    if (options.fit) {
        from = fitview(from, options.width, options.height);
        to = fitview(to, options.width, options.height);
    }
    std::string error;
    if (options.frames > 1 && !zoomable(from, to, error)) fail("cannot zoom: " + error);
    // Every frame's view must read back, checked before any is written: a frame past the edges
    // would be rendered and then refused, and rendered again by every --resume.
    for (int i = options.first; i <= options.last; ++i) {
        if (!readsback(zoomframe(from, to, i, options.frames), error)) {
            usageerror("frame " + std::to_string(i) +
                       " would be a view past what a view may hold (" + error + ")");
        }
    }

    installsignalhandlers();
    const platform::FileSizeSignalIgnored quiet;
    const bool showprogress = isatty(STDERR_FILENO) != 0;
    const int count = options.last - options.first + 1;
    std::vector<double> work(static_cast<std::size_t>(count), 1.0);
    double overhead = 0;
    if (showprogress) {
        // A deep frame costs many times a shallow one: the time left weighs each frame by what
        // a sample of it takes (some dozens of frames sampled, a few frames' work), beside what
        // any frame takes, measured on one where every point escapes at once. A frame there
        // already is taken to be done.
        work = partcosts(count, [&](int k) {
            return samplecost(zoomframe(from, to, options.first + k, options.frames), options.width,
                              options.height);
        });
        struct stat status;
        for (int k = 0; options.resume && k < count; ++k) {
            if (stat(options.pattern.name(options.first + k).c_str(), &status) == 0) work[k] = 0;
        }
        overhead = leasttime([&] { writeblankframe(options); });
    }
    ProgressBar progress(work, overhead, "frames");
    if (showprogress) progress.update(0);
    platform::OutputFile stream;
    if (options.format == Format::y4m && !platform::openoutput(options.output, stream, error)) {
        cannotwrite(options.output, error);
    }
    for (int i = options.first; i <= options.last; ++i) {
        const ViewRecord frame = zoomframe(from, to, i, options.frames);
        const int done = i - options.first;
        const auto rowsdone = [&](int row, int rows) {
            if (showprogress) progress.update(done, row, rows);
        };
        if (options.format == Format::y4m) {
            writey4mframe(frame, options, stream.file, i == options.first, rowsdone);
        } else {
            const std::string name = options.pattern.name(i);
            if (!(options.resume && framedone(name, frame, options.width, options.height))) {
                // A frame named by its number is a whole file: a FIFO or a device in its place
                // could hold the run up for ever or take a part of the movie.
                platform::OutputFile png;
                const platform::SpecialFiles special = options.pattern.numbered
                                                           ? platform::SpecialFiles::refused
                                                           : platform::SpecialFiles::through;
                if (!platform::openoutput(name, png, error, special)) {
                    cannotwrite(name, error);
                }
                if (writeviewpicture(frame, options.width, options.height, options.threads,
                                     png.file, nullptr, rowsdone, error) != PictureFailure::none) {
                    cannotwrite(name, error);
                }
                const platform::OutputFile* failed = nullptr;
                if (!platform::commitoutputs({&png}, &failed, error)) {
                    cannotwrite(name, error);
                }
            }
        }
        if (showprogress) progress.update(i - options.first + 1);
    }
    if (options.format == Format::y4m) {
        const platform::OutputFile* failed = nullptr;
        if (!platform::commitoutputs({&stream}, &failed, error)) {
            cannotwrite(options.output, error);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::openstandarddescriptors()) {
        std::fprintf(stderr, "quor-render: cannot open /dev/null: %s\n", std::strerror(errno));
        return 1;
    }
    const Options options = parseoptions(argc, argv);
    if (options.movie) return rendermovie(options);

    ViewRecord chosen = readview(options.view);
    std::string error;
    if (options.fit) {
        chosen = fitview(chosen, options.width, options.height);
        if (!readsback(chosen, error)) {
            usageerror("--fit would widen the view past what a view may hold (" + error +
                       "): the picture could not be opened again");
        }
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
            if (!progress) {
                progress = std::make_unique<ProgressBar>(std::vector<double>(rows, 1.0), 0, "rows");
            }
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
