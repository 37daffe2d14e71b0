// Reading quor-render's command line: every usage error is found here, with the line that
// tells it, before a view is looked for or a file opened.
#include "render/options.h"

#include <unistd.h>

#include <climits>
#include <cstddef>
#include <string>

#include "engine/picture.h"
#include "engine/zoomframes.h"
#include "platform/outputs.h"
#include "platform/palette.h"

// Turns quor-render's arguments into one RenderOptions, or into the line that says why they cannot
// be used. parserenderoptions hands the work to readoptions, which walks the arguments once,
// judging each value alone through number, and only then checks the options against each other,
// since they may come in any order. For PNG movies parsepattern then splits the output name around
// its frame number and patternproblem measures the names it would make. Errors travel as strings,
// an empty one meaning success, so an error can leave the other fields half filled.
const char kRenderUsage[] =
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

// The width is a minimum, as in printf: with width 5 and zeros, frame 42 becomes 00042, while
// frame 123 at width 2 stays 123. Cutting digits instead would give two frames one name.
std::string FramePattern::name(int frame) const {
    if (!numbered) return before;
    std::string number = std::to_string(frame);
    const auto columns = static_cast<std::size_t>(width);
    // The size test also guards the unsigned subtraction, which would wrap to a huge count for a
    // number wider than its columns.
    if (number.size() < columns) number.insert(0, columns - number.size(), zeros ? '0' : ' ');
    return before + number + after;
}

namespace {

// A whole decimal number from low to high, or -1.
long number(const std::string& text, long low, long high) {
    // Nine digits at most keep the value under 1,000,000,000, which fits even a 32-bit long, so
    // the sum below cannot overflow. Leading zeros count towards the nine.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        // Signs and spaces are refused too. As no caller passes a negative low, -1 can only mean
        // failure.
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value >= low && value <= high ? value : -1;
}

// The pattern in text, or false when it holds a % that is no frame number, or two of them.
bool parsepattern(const std::string& text, FramePattern& pattern) {
    // Points at the half being filled: before until the frame number is met, after from then on.
    // So f%05d.png gives before "f", zeros set, width 5 and after ".png".
    std::string* part = &pattern.before;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        // Tested ahead of the frame number, so that %% may stand on either side of it, any number
        // of times.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        if (pattern.numbered) return false;
        std::size_t j = i + 1;
        // Only the first zero is the flag; digits after it are the width. %0d therefore sets zeros
        // with width 0, which pads nothing.
        if (j < text.size() && text[j] == '0') {
            pattern.zeros = true;
            ++j;
        }
        const std::size_t digits = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        // Two digits at most hold the width to 99 and keep stoi in range. The bound on j comes
        // before text[j] is read, so a name that ends in the middle of a number, such as f%05, is
        // refused.
        if (j - digits > 2 || j >= text.size() || text[j] != 'd') return false;
        // A plain %d has no digits, and stoi would throw on the empty string.
        pattern.width = digits == j ? 0 : std::stoi(text.substr(digits, j - digits));
        pattern.numbered = true;
        part = &pattern.after;
        // Leaves i on the d; the loop's own increment steps past it.
        i = j;
    }
    return true;
}

// Why the frames cannot have the names the pattern makes, or empty: a frame number in a
// directory of the name rather than in the file's own name (where a "/.." after it would make
// every frame one file), or names longer than the system takes, whole or in one of their parts.
// The last frame's name is the longest.
std::string patternproblem(const FramePattern& pattern, int frames) {
    // Only the text behind the number needs the look: a slash in before merely names the directory
    // that holds the frames.
    if (pattern.after.find('/') != std::string::npos) {
        return "the frame number belongs in the file's name, not in a directory";
    }
    // A higher frame number never has fewer digits, and padding only evens the lengths out, so
    // measuring this one name covers every frame.
    const std::string longest = pattern.name(frames - 1);
    // PATH_MAX counts the terminating null byte, hence >= here and one less in the message.
    if (longest.size() >= PATH_MAX) {
        return "its names are " + std::to_string(longest.size()) + " bytes long, more than the " +
               std::to_string(PATH_MAX - 1) + " a path may have";
    }
    const std::size_t slash = longest.rfind('/');
    // The slash is kept, so that a file in the root directory asks about "/" and not about an
    // empty name.
    const std::string dir = slash == std::string::npos ? "." : longest.substr(0, slash + 1);
    long longestpart = pathconf(dir.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when it fails, as for a directory that does not exist, and also when there
    // is no fixed limit.
    if (longestpart <= 0) longestpart = NAME_MAX;
    // The last part ends at the string's size, which puts start one past it and stops the loop.
    // Doubled slashes give parts of length 0, which pass.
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

// The options that take a value, as the next argument or after "=".
bool takesvalue(const std::string& arg) {
    for (const char* name : {"--mode", "--size", "--threads", "-o", "--output", "--frames",
                             "--from", "--frame-range", "--format", "--counts"}) {
        if (arg == name) return true;
    }
    return false;
}

// The options into options; the first usage error, or empty.
std::string readoptions(int argc, char** argv, RenderOptions& options) {
    // These record that an option was typed, which the values cannot tell: --size 640x480 leaves
    // the same numbers as the defaults.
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
            if (viewed) return "more than one VIEW: '" + options.view + "' and '" + arg + "'";
            options.view = arg;
            viewed = true;
            continue;
        }
        if (arg == "--") {
            // The test above looks at ended first, so a second "--" is taken as the VIEW.
            ended = true;
            continue;
        }
        std::string value;
        bool hasvalue = false;
        if (arg.find('=') != std::string::npos) {
            // Split at the first =, so the value may hold more of them: --counts=a=b names the
            // file a=b.
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasvalue = true;
        }
        std::string text;
        if (takesvalue(arg)) {
            if (!hasvalue && i + 1 >= argc) return arg + " needs a value";
            // The next argument is taken whatever it looks like, even one that begins with dashes.
            text = hasvalue ? value : argv[++i];
        }
        // The answers end the reading: what follows them is not looked at.
        options.help = arg == "--help" || arg == "-h";
        options.version = arg == "--version";
        // Returning here also skips the checks after the loop, so --help answers even beside
        // options that exclude each other. A usage error in an earlier argument still wins.
        if (options.help || options.version) return {};
        if (arg == "--mode") {
            // The upper bound is the table's last index, so a mode that passes can index
            // kModeSizes directly.
            const long mode = number(text, 0, static_cast<long>(platform::kModeSizes.size()) - 1);
            if (mode < 0) return "bad mode '" + text + "': want 0, 1 or 2";
            options.width = platform::kModeSizes[mode].width;
            options.height = platform::kModeSizes[mode].height;
            moded = true;
        } else if (arg == "--size") {
            const std::size_t x = text.find_first_of("xX");
            const long w =
                x == std::string::npos ? -1 : number(text.substr(0, x), 1, kLargestPicture);
            // Without the npos test, x + 1 would wrap to 0 and the whole text would be read as the
            // height.
            const long h =
                x == std::string::npos ? -1 : number(text.substr(x + 1), 1, kLargestPicture);
            if (w < 0 || h < 0) {
                return "bad size '" + text + "': want WxH, each from 1 to " +
                       std::to_string(kLargestPicture);
            }
            options.width = static_cast<int>(w);
            options.height = static_cast<int>(h);
            sized = true;
        } else if (arg == "--threads") {
            // 0 cannot be typed; it stays the mark of an absent option.
            const long n = number(text, 1, 1024);
            if (n < 0) return "bad thread count '" + text + "': want 1 to 1024";
            options.threads = static_cast<int>(n);
        } else if (arg == "-o" || arg == "--output") {
            options.output = text;
            outputgiven = true;
        } else if (arg == "--fit") {
            options.fit = true;
        } else if (arg == "--frames") {
            const long n = number(text, 1, kMostFrames);
            if (n < 0) {
                return "bad frame count '" + text + "': want 1 to " + std::to_string(kMostFrames);
            }
            options.frames = static_cast<int>(n);
            options.movie = framed = true;
        } else if (arg == "--from") {
            options.from = text;
            options.movie = fromgiven = true;
        } else if (arg == "--frame-range") {
            // Kept as text until the loop is over, because its limit depends on --frames, which
            // may come later.
            range = text;
            options.movie = true;
        } else if (arg == "--format") {
            if (text == "png") {
                options.format = FrameFormat::png;
            } else if (text == "y4m") {
                options.format = FrameFormat::y4m;
            } else {
                return "unknown format '" + text + "': want png or y4m";
            }
            options.movie = true;
        } else if (arg == "--resume") {
            options.resume = options.movie = true;
        } else if (arg == "--counts") {
            options.counts = text;
            counted = true;
        } else {
            return "unknown option '" + arg + "'";
        }
    }
    if (sized && moded) return "--mode and --size exclude each other";
    if (options.output.empty()) return "-o needs a file name";
    if (counted && options.counts.empty()) return "--counts needs a file name";
    if (viewed && options.view.empty()) return "VIEW needs a file name";
    if (!options.counts.empty() && platform::sameoutput(options.output, options.counts)) {
        return "the picture and the counts cannot go to the same file";
    }
    // A single picture leaves last at -1 and the pattern unset.
    if (!options.movie) return {};

    const int n = options.frames;
    if (counted) return "--counts is for one picture, not a movie";
    if (fromgiven && options.from.empty()) return "--from needs a file name";
    // --format or --resume alone passes, as a movie of one frame.
    if (!framed && (fromgiven || !range.empty())) return "--from and --frame-range need --frames";
    options.last = n - 1;
    if (!range.empty()) {
        const std::size_t dash = range.find('-');
        // Both ends are included: with --frames 100, the range 10-19 renders ten frames and 90-100
        // is refused, 99 being the last. A missing dash or an empty side gives -1.
        const long a = dash == std::string::npos ? -1 : number(range.substr(0, dash), 0, n - 1);
        const long b = dash == std::string::npos ? -1 : number(range.substr(dash + 1), 0, n - 1);
        if (a < 0 || b < 0 || a > b) {
            return "bad frame range '" + range +
                   "': want A-B with 0 <= A <= B <= " + std::to_string(n - 1);
        }
        options.first = static_cast<int>(a);
        options.last = static_cast<int>(b);
    }
    if (options.format == FrameFormat::y4m) {
        if (options.resume) return "--resume is for PNG frames, not a y4m stream";
        if (!outputgiven) options.output = "quor.y4m";
        // The name is taken literally, with numbered left false, so a % in a stream's name has no
        // meaning.
        options.pattern.before = options.output;
        return {};
    }
    if (!parsepattern(options.output, options.pattern)) {
        return "bad PATTERN '" + options.output +
               "': want one frame number such as %05d, and %% for a percent sign";
    }
    // Counts the whole movie, not the range: one frame out of 100 still needs its number in the
    // name.
    if (n > 1 && !options.pattern.numbered) {
        return "-o '" + options.output + "' has no frame number for " + std::to_string(n) +
               " frames: name them like frames/f%05d.png";
    }
    if (n > 1 && options.output == "-") return "PNG frames cannot go to standard output";
    if (options.pattern.numbered) {
        // Given the movie's full count as well, so that every range of one movie gets the same
        // verdict on its names.
        const std::string problem = patternproblem(options.pattern, n);
        if (!problem.empty()) return "bad PATTERN '" + options.output + "': " + problem;
    }
    return {};
}

}  // namespace

RenderOptions parserenderoptions(int argc, char** argv) {
    RenderOptions options;
    options.error = readoptions(argc, argv, options);
    return options;
}
