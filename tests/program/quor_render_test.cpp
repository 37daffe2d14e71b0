// quor-render as users run it: its pictures against the viewer's and the yardstick, the view
// carried in its PNG, the progress bar, its errors, and nothing left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "buildinfo.h"
#include "engine/escape.h"
#include "engine/viewfile.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/palette.h"
#include "platform/png.h"
#include "platform/screen.h"
#include "support/mouse.h"
#include "tests/support/drawing_machine.h"
#include "tests/support/emulation.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/screen_pixels.h"
#include "tests/support/yardstick.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/view.h"

namespace {

namespace fs = std::filesystem;

const std::string kRender = std::string(QUOR_BUILD_DIR) + "/quor-render";

struct Result {
    int status = -1;  // exit status, or 128 + the signal
    std::string output;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command line with standard error joined to standard output.
Result shell(const std::string& command) {
    Result r;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

Result render(const std::vector<std::string>& args) {
    std::string command = quoted(kRender);
    for (const std::string& a : args) command += " " + quoted(a);
    return shell(command);
}

std::vector<unsigned char> filebytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writefile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> rangebytes(const Range& r, float zoomlevel) {
    const RangeBytes b = encoderange({r, zoomlevel});
    return {b.begin(), b.end()};
}

struct TestView {
    const char* name;
    Range range;
    float zoom;
};

// Around the valley between the two largest bulbs, where deep iterations and quick escapes
// sit side by side; zoom 10 gives a limit of 413.
const TestView kValley = {"valley", {0.70, 0.1125, 0.80, 0.0375}, 10.0f};

TestView seahorse() {
    const std::vector<unsigned char> b =
        filebytes(std::string(QUOR_SOURCE_DIR) + "/tests/fixtures/seahorse.qrg");
    EXPECT_EQ(b.size(), 44u);
    RangeRecord record{};
    std::string error;
    EXPECT_TRUE(decoderange(b.data(), b.size(), record, error)) << error;
    return {"seahorse", record.range, record.zoom};
}

std::vector<std::int32_t> yardstickcounts(const TestView& v, int width, int height) {
    return yardstickcounts(v.range, v.zoom, width, height);
}

// Palette index of an escape count by the band table.
int bandindex(std::int32_t n, std::int32_t maxiter) {
    const int q[] = {100, 91, 82, 73, 64, 55, 46, 37, 28, 19};
    const int value[] = {0, 56, 5, 59, 58, 2, 62, 60, 4, 57};
    for (int i = 0; i < 10; ++i) {
        if (n > maxiter * q[i] / 100) return value[i] & 15;
    }
    return 1;
}

struct Pgm {
    int width = 0, height = 0, maxval = 0;
    std::vector<std::int32_t> samples;
};

bool readpgm(const std::string& path, Pgm& pgm) {
    const std::vector<unsigned char> b = filebytes(path);
    // The header ends with the single blank after maxval; the samples may look like blanks.
    std::size_t at = 0;
    int fields[3] = {};
    if (b.size() < 3 || b[0] != 'P' || b[1] != '5') return false;
    at = 2;
    for (int& field : fields) {
        if (at >= b.size() || !std::isspace(b[at++])) return false;
        if (at >= b.size() || !std::isdigit(b[at])) return false;
        while (at < b.size() && std::isdigit(b[at])) field = field * 10 + (b[at++] - '0');
    }
    if (at >= b.size() || !std::isspace(b[at++])) return false;
    pgm.width = fields[0];
    pgm.height = fields[1];
    pgm.maxval = fields[2];
    const std::size_t bytes = pgm.maxval > 255 ? 2 : 1;
    const std::size_t count = static_cast<std::size_t>(pgm.width) * pgm.height;
    if (b.size() != at + count * bytes) return false;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* sample = &b[at + i * bytes];
        pgm.samples.push_back(bytes == 2 ? sample[0] << 8 | sample[1] : sample[0]);
    }
    return true;
}

// Each test has a scratch directory, where the programs it starts run too: a file one of them
// writes where it runs shows among the files there.
class QuorRender : public testing::Test {
  protected:
    void SetUp() override {
        home = fs::current_path();
        fs::current_path(dir);
        ASSERT_TRUE(fs::exists(kRender)) << "build the quor-render target first";
    }
    void TearDown() override { fs::current_path(home); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    std::string viewfile(const TestView& v) {
        std::string p = path(std::string(v.name) + ".qrg");
        writefile(p, rangebytes(v.range, v.zoom));
        return p;
    }

    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
        return names;
    }

    const ScratchDir scratch{"quor-render"};
    const std::string dir = scratch.string();
    fs::path home;
};

// The viewer on the test double: its screen once the picture of the view is complete.
std::vector<std::uint8_t> drawonthedouble(const TestView& v, int mode) {
    DrawingMachine machine;
    std::vector<std::uint8_t> picture;
    machine.oncomplete = [&] { picture = screenpixels(); };
    resetviewstate();
    resetconsole();
    int driver = VGA, graphmode = mode;
    initgraph(&driver, &graphmode, "");
    startmouse();
    mouse().setmode(2);
    mouse().visibility(1);
    scrwidth = static_cast<float>(getmaxx() + 1);
    scrheight = static_cast<float>(getmaxy() + 1);
    view.xmin = v.range.xmin;
    view.ymax = v.range.ymax;
    view.xmax = v.range.xmax;
    view.ymin = v.range.ymin;
    zoom = v.zoom;
    setrenderthreads(2);
    EXPECT_EQ(drawfractal(), kRedraw);
    setrenderthreads(0);
    stopmouse();
    return picture;
}

TEST_F(QuorRender, PicturesAreTheViewersFramebufferInEveryMode) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const TestView views[] = {
        {"default",
         {defaultrange.xmin, defaultrange.ymax, defaultrange.xmax, defaultrange.ymin},
         2.0f},
        seahorse(),
        kValley};
    for (const TestView& v : views) {
        const std::string viewpath = viewfile(v);
        for (int mode : {VGALO, VGAMED, VGAHI}) {
            SCOPED_TRACE(std::string(v.name) + " mode " + std::to_string(mode));
            const std::string out = path("mode.png");
            std::vector<std::string> args = {"--mode", std::to_string(mode), "-o", out};
            if (v.zoom != 2.0f) args.push_back(viewpath);  // the default view without VIEW
            const Result r = render(args);
            ASSERT_EQ(r.status, 0) << r.output;
            EXPECT_EQ(r.output, "");  // no terminal, no progress bar

            const std::vector<std::uint8_t> picture = drawonthedouble(v, mode);
            platform::PngImage png;
            ASSERT_TRUE(platform::readpngindices(out, png));
            EXPECT_EQ(png.bitdepth, 4);
            EXPECT_EQ(png.palette, std::vector<std::uint32_t>(platform::kVgaPalette.begin(),
                                                              platform::kVgaPalette.end()));
            const platform::Screen& s = platform::screen();
            ASSERT_EQ(png.width, s.width);
            ASSERT_EQ(png.height, s.height);
            ASSERT_EQ(picture.size(), png.indices.size());
            int wrong = 0;
            for (std::size_t i = 0; i < picture.size(); ++i) wrong += png.indices[i] != picture[i];
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(QuorRender, OddSizesOnAnyNumberOfThreadsGiveTheYardsticksCounts) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const TestView plain = {
        "default",
        {defaultrange.xmin, defaultrange.ymax, defaultrange.xmax, defaultrange.ymin},
        2.0f};
    const struct {
        int width, height;
        TestView view;
    } cases[] = {{1, 1, plain}, {333, 250, kValley}, {1000, 3, plain}, {3, 1000, kValley}};
    for (const auto& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const std::vector<std::int32_t> expected = yardstickcounts(c.view, c.width, c.height);
        const std::int32_t maxiter = maxiterfor(c.view.zoom);
        const std::string viewpath = viewfile(c.view);
        for (int threads : {1, 2, 8}) {
            SCOPED_TRACE(size + " on " + std::to_string(threads) + " threads");
            const Result r = render({"--size", size, "--threads", std::to_string(threads),
                                     "--counts", path("c.pgm"), "-o", path("c.png"), viewpath});
            ASSERT_EQ(r.status, 0) << r.output;
            Pgm pgm;
            ASSERT_TRUE(readpgm(path("c.pgm"), pgm));
            EXPECT_EQ(pgm.width, c.width);
            EXPECT_EQ(pgm.height, c.height);
            EXPECT_EQ(pgm.maxval, maxiter + 1);
            EXPECT_EQ(pgm.samples, expected);
            platform::PngImage png;
            ASSERT_TRUE(platform::readpngindices(path("c.png"), png));
            ASSERT_EQ(png.indices.size(), expected.size());
            int wrong = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                wrong += png.indices[i] != bandindex(expected[i], maxiter);
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST_F(QuorRender, APictureGivenBackAsTheViewGivesTheSamePicture) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string viewpath = viewfile(kValley);
    ASSERT_EQ(render({"--size", "200x150", "-o", path("first.png"), viewpath}).status, 0);
    const Result again = render({"--size", "200x150", "-o", path("second.png"), path("first.png")});
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(filebytes(path("first.png")), filebytes(path("second.png")));

    RangeRecord carried{};
    std::string error;
    ASSERT_TRUE(readviewfile(path("first.png"), carried, error)) << error;
    const std::vector<unsigned char> original = filebytes(viewpath);
    EXPECT_EQ(rangebytes(carried.range, carried.zoom), original);

    // A PNG from elsewhere carries no view.
    {
        std::FILE* f = std::fopen(path("other.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        platform::PngRowWriter other(f, 1, 1, "Comment", "hello");
        const std::uint8_t pixel = 0;
        EXPECT_TRUE(other.writerow(&pixel) && other.finish());
        std::fclose(f);
    }
    const Result foreign = render({"-o", path("third.png"), path("other.png")});
    EXPECT_EQ(foreign.status, 1);
    EXPECT_NE(foreign.output.find("no quor-view text"), std::string::npos) << foreign.output;
}

// A PNG chunk as the file holds it: the length (the data's own unless given), the type, the
// data and its CRC.
std::string pngchunk(const std::string& type, const std::string& data,
                     std::uint32_t length = std::numeric_limits<std::uint32_t>::max()) {
    if (length == std::numeric_limits<std::uint32_t>::max()) {
        length = static_cast<std::uint32_t>(data.size());
    }
    std::string chunk;
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(length >> shift);
    chunk += type + data;
    const std::string summed = type + data;
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(summed.data()), static_cast<uInt>(summed.size()));
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(crc >> shift);
    return chunk;
}

// The start of a 2x1 picture in the VGA palette: the signature, its header and its palette.
std::string pnghead() {
    const std::string header("\0\0\0\2\0\0\0\1\4\3\0\0\0", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngchunk("IHDR", header) +
           pngchunk("PLTE", std::string(48, '\0'));
}

// The image data and the end, after the text chunks.
std::string pngtail() {
    const std::string rows("\0\0", 2);
    std::string data(64, '\0');
    uLongf size = data.size();
    compress(reinterpret_cast<Bytef*>(data.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    data.resize(size);
    return pngchunk("IDAT", data) + pngchunk("IEND", "");
}

std::string deflated(const std::string& text) {
    std::string out(compressBound(text.size()), '\0');
    uLongf size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(size);
    return out;
}

// A program run with standard input from /dev/null, both outputs to one file and no display:
// its status, what it printed and its peak resident memory. The peak is the one GNU time
// reports: a process started by this one would count this one's memory as its own.
struct MeasuredRun {
    int status = -1;
    std::string output;
    long peakkb = 0;
};

MeasuredRun runmeasured(const std::vector<std::string>& args, const std::string& dir) {
    std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -q -f %M -o " +
                          quoted(dir + "/peak") + " --";
    for (const std::string& a : args) command += " " + quoted(a);
    const Result r = shell(command + " </dev/null");
    MeasuredRun run;
    run.status = r.status;
    run.output = r.output;
    std::ifstream(dir + "/peak") >> run.peakkb;
    return run;
}

// Hostile PNGs given as the view, to quor-render and to the viewer (which reads its view before
// it looks for a display): a chunk length far past the end of the file, and text chunks that
// inflate to gigabytes, are refused at once, and neither program takes more than a few
// megabytes beyond what it takes to refuse a harmless picture; a view carried in any of the
// three kinds of text chunk, after any number of other chunks, is taken.
TEST_F(QuorRender, HostilePicturesAreRefusedInLittleMemory) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string built = std::string(QUOR_BUILD_DIR) + "/quor";
    ASSERT_TRUE(fs::exists(built)) << "build the quor target first";
    // A copy of its own: the viewer's directory is where it lives, and where it saves.
    const ScratchDir viewerdir("quor-viewer");
    const std::string viewer = (viewerdir / "quor").string();
    fs::copy_file(built, viewer);
    const std::string hex = rangetohex({kValley.range, kValley.zoom});
    const std::string keyword = std::string(kViewKeyword) + '\0';
    // 7.9 MB of one letter deflates to some 8 kB; 300 of them take a 2.3 MB file.
    const std::string bomb = deflated(std::string(7900000, 'A'));
    std::string bombs;
    for (int i = 0; i < 300; ++i) bombs += pngchunk("zTXt", std::string("Comment\0\0", 9) + bomb);
    std::string manytexts;
    for (int i = 0; i < 1500; ++i) manytexts += pngchunk("tEXt", std::string("Comment\0x", 9));
    auto huge = [&](const std::string& type) {
        return pnghead() + pngchunk(type, keyword + std::string(90, 'A'), 0x7FFFFFFF);
    };
    const struct {
        const char* what;
        std::string file;
        const char* reason;  // quor-render's; empty when the view is taken
    } cases[] = {
        {"a tEXt length of 2^31 - 1", huge("tEXt"), "a chunk runs past the end of the file"},
        {"a zTXt length of 2^31 - 1", huge("zTXt"), "a chunk runs past the end of the file"},
        {"an iTXt length of 2^31 - 1", huge("iTXt"), "a chunk runs past the end of the file"},
        {"an sPLT length of 2^31 - 1", huge("sPLT"), "a chunk runs past the end of the file"},
        {"300 zTXt bombs", pnghead() + bombs + pngtail(), "no quor-view text"},
        {"the view as a zTXt bomb", pnghead() + pngchunk("zTXt", keyword + '\0' + bomb),
         "quor-view text is too long"},
        {"the view past 1500 text chunks",
         pnghead() + manytexts + pngchunk("tEXt", keyword + hex) + pngtail(), ""},
        {"the view as zTXt",
         pnghead() + pngchunk("zTXt", keyword + '\0' + deflated(hex)) + pngtail(), ""},
        {"the view as iTXt",
         pnghead() + pngchunk("iTXt", keyword + std::string(4, '\0') + hex) + pngtail(), ""},
        {"the view as compressed iTXt",
         pnghead() + pngchunk("iTXt", keyword + std::string("\1\0\0\0", 4) + deflated(hex)) +
             pngtail(),
         ""},
    };
    // What it takes to refuse a picture without a view.
    const std::string plain = pnghead() + pngtail();
    writefile(path("plain.png"), std::vector<unsigned char>(plain.begin(), plain.end()));
    const MeasuredRun renderbase =
        runmeasured({kRender, "-o", path("out.png"), path("plain.png")}, dir);
    const MeasuredRun viewerbase = runmeasured({viewer, path("plain.png")}, dir);
    ASSERT_EQ(renderbase.status, 1) << renderbase.output;
    ASSERT_NE(viewerbase.output.find("is not a valid range file"), std::string::npos)
        << viewerbase.output;
    const long allowedkb = 8L * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = path("hostile.png");
        writefile(file, std::vector<unsigned char>(c.file.begin(), c.file.end()));
        const MeasuredRun r =
            runmeasured({kRender, "--size", "8x8", "-o", path("out.png"), file}, dir);
        const MeasuredRun v = runmeasured({viewer, file}, dir);
        std::printf(
            "[  MEMORY  ] %s: quor-render %ld kB, quor %ld kB (%ld and %ld refusing a "
            "plain picture)\n",
            c.what, r.peakkb, v.peakkb, renderbase.peakkb, viewerbase.peakkb);
        EXPECT_LT(r.peakkb - renderbase.peakkb, allowedkb);
        EXPECT_LT(v.peakkb - viewerbase.peakkb, allowedkb);
        if (*c.reason != '\0') {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.output.rfind("quor-render: cannot use '" + file + "' as a view: ", 0), 0u)
                << r.output;
            EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
            EXPECT_NE(v.output.find("File error: '" + file + "' is not a valid range file"),
                      std::string::npos)
                << v.output;
        } else {
            EXPECT_EQ(r.status, 0) << r.output;
            RangeRecord carried{};
            std::string error;
            ASSERT_TRUE(readviewfile(path("out.png"), carried, error)) << error;
            EXPECT_EQ(rangetohex(carried), hex);
            EXPECT_EQ(v.output.find("File error"), std::string::npos) << v.output;
        }
        fs::remove(path("out.png"));
    }
}

TEST_F(QuorRender, ProgressBarOnATerminalOnly) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string command = quoted(kRender) + " --size 64x300 -o " + quoted(path("p.png"));
    // script runs the command on a pseudo-terminal and copies what it shows.
    const Result onterminal = shell("script -qec " + quoted(command) + " /dev/null");
    ASSERT_EQ(onterminal.status, 0) << onterminal.output;
    EXPECT_NE(onterminal.output.find("\r["), std::string::npos) << onterminal.output;
    EXPECT_NE(onterminal.output.find("300/300 rows 100%"), std::string::npos) << onterminal.output;
    EXPECT_NE(onterminal.output.find("done in"), std::string::npos) << onterminal.output;

    const Result piped = shell(command);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, "");

    // On narrow terminals every redraw fits within the line, short of its last column, so
    // that none wraps; one line end, after the last.
    for (const int columns : {20, 40, 8}) {
        SCOPED_TRACE(columns);
        const std::string narrow = "stty cols " + std::to_string(columns) + "; " + quoted(kRender) +
                                   " --size 64x3000 -o " + quoted(path("p.png"));
        const Result r = shell("script -qec " + quoted(narrow) + " /dev/null");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - 2), "\r\n");  // the terminal's line end
        std::size_t widest = 0, redraws = 0;
        for (std::size_t at = 0; (at = r.output.find('\r', at)) != std::string::npos; ++at) {
            const std::size_t end = r.output.find("\033[K", at);
            if (end == std::string::npos) continue;
            widest = std::max(widest, end - at - 1);
            ++redraws;
        }
        EXPECT_GT(redraws, 0u) << r.output;
        EXPECT_LT(widest, static_cast<std::size_t>(columns)) << r.output;
        EXPECT_NE(r.output.find("100%"), std::string::npos) << r.output;
    }
}

TEST_F(QuorRender, ErrorsSayWhatAndLeaveNoFileBehind) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    writefile(path("short.qrg"), std::vector<unsigned char>(20, 0));
    std::vector<unsigned char> nan = rangebytes(kValley.range, 10.0f);
    nan[18] = 0xFF, nan[19] = 0x7F;  // the top edge's exponent: infinity or NaN
    writefile(path("nan.qrg"), nan);
    writefile(path("plain.txt"), {'x'});
    const std::string good = viewfile(kValley);
    const std::string out = path("out.png");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{path("missing.qrg")}, 1, "No such file or directory"},
        {{path("short.qrg")}, 1, "needs 44 bytes"},
        {{path("nan.qrg")}, 1, "top edge is not a number"},
        {{dir}, 1, "Is a directory"},
        {{"--size", "0x5"}, 2, "bad size"},
        {{"--size", "70000x5"}, 2, "bad size"},
        {{"--size", "640"}, 2, "bad size"},
        {{"--mode", "3"}, 2, "bad mode"},
        {{"--mode", "1", "--size", "8x8"}, 2, "exclude each other"},
        {{"--threads", "0"}, 2, "bad thread count"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{good, good}, 2, "more than one VIEW"},
        {{"-o", path("nowhere/out.png")}, 1, "cannot write"},
        {{"-o", path("plain.txt/out.png")}, 1, "Not a directory"},
        {{"-o", dir}, 1, "is a directory"},
        {{"--counts", path("nowhere/c.pgm")}, 1, "cannot write"},
        {{""}, 2, "VIEW needs a file name"},
        {{"--counts", ""}, 2, "--counts needs a file name"},
        {{"--counts="}, 2, "--counts needs a file name"},
    };
    const std::set<std::string> before = files();
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const Result r = render(args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.rfind("quor-render: ", 0), 0u) << r.output;
        EXPECT_EQ(files(), before);
    }

    // A FIFO as the view: refused at once, never waited on.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const Result fifo =
        shell("timeout 60 " + quoted(kRender) + " -o " + quoted(out) + " " + quoted(path("fifo")));
    EXPECT_EQ(fifo.status, 1) << fifo.output;
    EXPECT_EQ(fifo.output,
              "quor-render: cannot use '" + path("fifo") + "' as a view: not a regular file\n");
    fs::remove(path("fifo"));
    EXPECT_EQ(files(), before);

    // Names in messages come as typed, with their control characters made visible.
    const Result named = render({"-o", out, path("no\x1b[31mne\a")});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(named.output, "quor-render: cannot use '" + path("no^[[31mne^G") +
                                "' as a view: No such file or directory\n");
    const Result option = render({"--mode", "\x1b]0;x\x07"});
    EXPECT_EQ(option.status, 2);
    EXPECT_EQ(option.output.rfind("quor-render: bad mode '^[]0;x^G': want 0, 1 or 2\n", 0), 0u)
        << option.output;

    // Running out of room half way: the write fails, the half-written file goes.
    const Result full = shell("ulimit -f 8; " + quoted(kRender) + " --size 3000x2000 --counts " +
                              quoted(path("c.pgm")) + " -o " + quoted(out) + " " + quoted(good));
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find("File too large"), std::string::npos) << full.output;
    EXPECT_EQ(files(), before);

    // A file that is there in a directory that takes no files: the reason, not "No such file".
    const Result proc = render({"-o", "/proc/version"});
    EXPECT_EQ(proc.status, 1);
    EXPECT_EQ(proc.output,
              std::string("quor-render: cannot write '/proc/version': ") +
                  (geteuid() == 0 ? "'/proc' takes no new files" : "Permission denied") + "\n");

    // A failure leaves an earlier picture of the same name as it was.
    writefile(out, {'o', 'l', 'd'});
    EXPECT_EQ(render({"-o", out, path("short.qrg")}).status, 1);
    EXPECT_EQ(filebytes(out), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

// The viewer opens what quor-render writes: a view saved with F2, drawn by quor-render, and
// that picture given to the viewer as its view saves again as the same 44 bytes.
TEST_F(QuorRender, TheViewerOpensItsPictures) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    platform::MemoryBackend machine;
    const TestView shown = seahorse();
    const std::string saved = path("views");
    fs::create_directories(saved);
    resetviewstate();
    resetconsole();
    progdir = saved;
    view.xmin = shown.range.xmin;
    view.ymax = shown.range.ymax;
    view.xmax = shown.range.xmax;
    view.ymin = shown.range.ymin;
    zoom = shown.zoom;
    std::string reason;
    ASSERT_EQ(writerangefile(&reason), 1) << reason;
    const Result r = render({"--size", "64x48", "-o", path("seen.png"), saved + "/QUOR0001.QRG"});
    ASSERT_EQ(r.status, 0) << r.output;

    resetviewstate();
    progdir = saved;
    std::string program = "quor", argument = path("seen.png");
    char* argv[] = {program.data(), argument.data(), nullptr};
    loadrange(argv);
    EXPECT_EQ(machine.textoutput, "");
    ASSERT_EQ(writerangefile(&reason), 2) << reason;
    EXPECT_EQ(filebytes(saved + "/QUOR0002.QRG"), filebytes(saved + "/QUOR0001.QRG"));
    EXPECT_EQ(filebytes(saved + "/QUOR0001.QRG"), rangebytes(shown.range, shown.zoom));
}

// Every width a frame number takes gives each frame a name of its own (a width past the 31
// characters of a fixed buffer gave one file for 12 frames); a pattern whose names the system
// would not take, or would make one file, is refused before anything is written.
TEST_F(QuorRender, EveryFrameHasANameOfItsOwn) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    fs::create_directories(path("pw"));
    for (const char* number : {"%040d", "%032d", "%99d", "%31d", "%d", "%05d"}) {
        SCOPED_TRACE(number);
        const std::string pattern = path("pw/f") + number + ".png";
        const Result r = render({"--frames", "12", "--size", "8x6", "-o", pattern});
        ASSERT_EQ(r.status, 0) << r.output;
        std::set<std::string> expected;
        for (int frame = 0; frame < 12; ++frame) {
            std::vector<char> name(256);
            std::snprintf(name.data(), name.size(), (std::string("f") + number + ".png").c_str(),
                          frame);
            expected.insert(name.data());
        }
        std::set<std::string> found;
        for (const auto& e : fs::directory_iterator(path("pw"))) {
            found.insert(e.path().filename());
            fs::remove(e.path());
        }
        EXPECT_EQ(found, expected);
    }

    const std::string longpart(250, 'n');
    std::string deep;  // a path past PATH_MAX in parts that each fit
    while (deep.size() < PATH_MAX) deep += std::string(200, 'd') + "/";
    const struct {
        std::string pattern;
        const char* message;
    } refused[] = {
        {"pw/f%d/../same.png", "the frame number belongs in the file's name, not in a directory"},
        {"pw/%05d/f.png", "the frame number belongs in the file's name, not in a directory"},
        // 250 + 2 digits + ".png" passes the 255 bytes a name may have, the first frame's not.
        {"pw/" + longpart + "%d.png", "a part of its names is 256 bytes long, more than the 255"},
        {"pw/" + longpart + "%99d", "a part of its names is 349 bytes long"},
        {"pw/" + std::string(256, 'x') + "/f%d.png", "a part of its names is 256 bytes long"},
        {deep + "f%d.png", "bytes long, more than the 4095 a path may have"},
    };
    const std::set<std::string> before = files();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.pattern.substr(0, 60));
        const Result r = render({"--frames", "12", "--size", "8x6", "-o", c.pattern});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_EQ(r.output.rfind("quor-render: bad PATTERN '", 0), 0u) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(fs::is_empty(path("pw")));
    }
}

// A frame is a whole file: a FIFO (which held the run up for ever without a reader), a device
// or a socket in a frame's place is an error naming it, after the frames before it; whatever
// is there is left as it was.
TEST_F(QuorRender, AFrameNeverGoesToASpecialFile) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    fs::create_directories(path("pw"));
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mknod(path("sock").c_str(), S_IFSOCK | 0644, 0), 0);
    const bool devices = mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Case {
        const char* what;
        std::string make;  // what is put at frame 3's name: a link to it
        const char* kind;
    };
    std::vector<Case> cases = {
        {"a FIFO", path("fifo"), "a FIFO"},
        {"a socket", path("sock"), "a socket"},
        {"the standard output, a pipe", "/dev/stdout", "a FIFO"},
    };
    if (devices) cases.push_back({"a character device", path("null"), "a character device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(path("pw"))) fs::remove(e.path());
        fs::create_symlink(c.make, path("pw/f3.png"));
        // Through the link: the kind of what it names is what counts. Standard output is a
        // pipe, and the time limit ends a run held up.
        const std::string run = "timeout 60 " + quoted(kRender) + " --frames 6 --size 8x6 -o " +
                                quoted(path("pw/f%d.png")) + " 2>&1 </dev/null | cat";
        const Result r = shell("bash -o pipefail -c " + quoted(run));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, "quor-render: cannot write '" + path("pw/f3.png") + "': is " + c.kind +
                                ", not a regular file\n");
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(path("pw"))) names.insert(e.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"f0.png", "f1.png", "f2.png", "f3.png"}));
        EXPECT_TRUE(fs::is_symlink(path("pw/f3.png")));
        EXPECT_EQ(fs::read_symlink(path("pw/f3.png")), c.make);
    }
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
}

// A PNG's chunks, type and data, as the file holds them after its signature.
std::vector<std::pair<std::string, std::string>> pngchunks(const std::vector<unsigned char>& b) {
    std::vector<std::pair<std::string, std::string>> chunks;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::size_t length =
            static_cast<std::size_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
        if (length > b.size() - at - 12) break;
        const char* bytes = reinterpret_cast<const char*>(b.data()) + at;
        chunks.emplace_back(std::string(bytes + 4, 4), std::string(bytes + 8, length));
        at += 12 + length;
    }
    return chunks;
}

// A PNG made of chunks, each with its right CRC.
std::vector<unsigned char> pngfile(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string file("\x89PNG\r\n\x1a\n", 8);
    for (const auto& [type, data] : chunks) file += pngchunk(type, data);
    return {file.begin(), file.end()};
}

std::string inflated(const std::string& data) {
    std::string out(1 << 20, '\0');
    uLongf size = out.size();
    uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
               reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// --resume keeps a frame only when it is whole, and renders again any frame damaged in any way:
// cut short, a byte changed (its chunk's check fails), no end, image data that is short of the
// rows or has a row without a filter (each with its checks right), bytes after the end, another
// size, another frame's view. Whole frames are kept as they are, not written again.
TEST_F(QuorRender, ResumeRendersAgainEveryFrameThatIsNotWhole) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string viewpath = viewfile(kValley);
    fs::create_directories(path("all"));
    fs::create_directories(path("cut"));
    const std::vector<std::string> args = {"--frames", "11", "--size", "64x48", viewpath};
    auto run = [&](const std::string& pattern, bool resume) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"-o", pattern});
        if (resume) a.push_back("--resume");
        return render(a);
    };
    ASSERT_EQ(run(path("all/f%02d.png"), false).status, 0);
    auto frame = [&](const char* dirname, int i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%02d.png", i);
        return path(dirname) + name;
    };
    for (int i = 0; i < 11; ++i) fs::copy_file(frame("all", i), frame("cut", i));
    // The image data of a frame, changed and packed again with every check right.
    auto withdata = [&](int i, const std::function<std::string(std::string)>& change) {
        auto chunks = pngchunks(filebytes(frame("all", i)));
        std::string rows;
        for (const auto& [type, data] : chunks) {
            if (type == "IDAT") rows += inflated(data);
        }
        chunks.erase(std::remove_if(chunks.begin(), chunks.end(),
                                    [](const auto& c) { return c.first == "IDAT"; }),
                     chunks.end());
        chunks.insert(chunks.end() - 1, {"IDAT", deflated(change(rows))});
        return pngfile(chunks);
    };
    const std::size_t rowbytes = 1 + 32;
    const std::vector<unsigned char> bytes = filebytes(frame("all", 1));
    const struct {
        int frame;
        const char* what;
        std::vector<unsigned char> file;
    } damaged[] = {
        {1, "cut short", {bytes.begin(), bytes.begin() + 1000}},
        {2, "a byte changed in the image data",
         [&] {
             std::vector<unsigned char> b = filebytes(frame("all", 2));
             b[b.size() - 30] ^= 0x10;  // in the last IDAT, before the end chunk
             return b;
         }()},
        {3, "no end chunk",
         [&] {
             std::vector<unsigned char> b = filebytes(frame("all", 3));
             b.resize(b.size() - 12);
             return b;
         }()},
        {4, "a row short", withdata(4, [&](const std::string& r) { return r.substr(rowbytes); })},
        {5, "a row without a filter",
         withdata(5,
                  [&](std::string r) {
                      r.replace(7 * rowbytes, 1, 1, 9);
                      return r;
                  })},
        {6, "a byte after the end",
         [&] {
             std::vector<unsigned char> b = filebytes(frame("all", 6));
             b.push_back(0);
             return b;
         }()},
        {7, "another frame's view", filebytes(frame("all", 6))},
        {8, "a row more",
         withdata(8, [&](const std::string& r) { return r + r.substr(0, rowbytes); })},
    };
    for (const auto& d : damaged) writefile(frame("cut", d.frame), d.file);
    // Frame 9 at another size, with its own view.
    std::vector<std::string> other = {"--frames", "11", "--frame-range",       "9-9",   "--size",
                                      "32x24",    "-o", path("cut/f%02d.png"), viewpath};
    ASSERT_EQ(render(other).status, 0);
    auto inode = [&](int i) {
        struct stat st {};
        stat(frame("cut", i).c_str(), &st);
        return st.st_ino;
    };
    const ino_t first = inode(0), last = inode(10);

    const Result again = run(path("cut/f%02d.png"), true);
    ASSERT_EQ(again.status, 0) << again.output;
    for (const auto& d : damaged) {
        EXPECT_EQ(filebytes(frame("cut", d.frame)), filebytes(frame("all", d.frame))) << d.what;
    }
    EXPECT_EQ(filebytes(frame("cut", 9)), filebytes(frame("all", 9))) << "another size";
    EXPECT_EQ(inode(0), first) << "a whole frame was written again";
    EXPECT_EQ(inode(10), last) << "a whole frame was written again";
}

// Only a view that reads back is given to a picture: --fit or a movie's frame that would take
// an edge past the 1e300 the view reader allows is a usage error before anything is written
// (the picture was written, then refused as a view, and --resume rendered such frames again
// every time). Frames within the range are rendered, and kept by --resume.
TEST_F(QuorRender, PicturesOnlyOfViewsThatReadBack) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const TestView big = {"big", {-1e299, 1e299, 1e299, -1e299}, 2.0f};
    const TestView widest = {"widest", {-9e299, 9e299, 9e299, -9e299}, 2.0f};
    const TestView off = {"off", {4.99e299, 1e290, 5.01e299, -1e290}, 2.0f};
    const std::string bigpath = viewfile(big), widestpath = viewfile(widest);
    const std::string offpath = viewfile(off);
    fs::create_directories(path("pw"));
    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--fit", "--size", "1x1000", "-o", path("big.png"), bigpath},
         "quor-render: --fit would widen the view past what a view may hold (the top edge is not "
         "a number within 1e300): the picture could not be opened again\n"},
        {{"--frames", "10", "--from", widestpath, "--size", "8x6", "-o", path("pw/f%d.png"),
          offpath},
         "quor-render: frame 0 would be a view past what a view may hold (the right edge is not "
         "a number within 1e300)\n"},
        {{"--frames", "3", "--fit", "--size", "1x1000", "-o", path("pw/f%d.png"), bigpath},
         "quor-render: frame 2 would be a view past what a view may hold (the top edge is not a "
         "number within 1e300)\n"},
    };
    const std::set<std::string> before = files();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.back());
        const Result r = render(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output, c.message + "Try 'quor-render --help'.\n");
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(fs::is_empty(path("pw")));
    }
    // The frames that do read back, from 1 on; a second run with --resume finds them all done.
    const std::vector<std::string> range = {
        "--frames", "10", "--frame-range",    "1-9",  "--from", widestpath, "--size",
        "8x6",      "-o", path("pw/f%d.png"), offpath};
    ASSERT_EQ(render(range).status, 0);
    std::vector<std::string> resumed = range;
    resumed.push_back("--resume");
    const auto written = fs::last_write_time(path("pw/f1.png"));
    EXPECT_EQ(render(resumed).status, 0);
    EXPECT_EQ(fs::last_write_time(path("pw/f1.png")), written);
    for (int i = 1; i < 10; ++i) {
        RangeRecord carried{};
        std::string error;
        EXPECT_TRUE(readviewfile(path("pw/f" + std::to_string(i) + ".png"), carried, error))
            << i << ": " << error;
    }
}

// As for the viewer: "--" ends the options, and a name that begins with one dash is a name
// (both were "unknown option"). The views are named from the working directory.
TEST_F(QuorRender, DashesAsTheViewerTakesThem) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::vector<unsigned char> valley = rangebytes(kValley.range, kValley.zoom);
    for (const char* name : {"7", "-1", "-o", "--", "--size"}) writefile(path(name), valley);
    const struct {
        std::vector<std::string> args;
        const char* view;  // the file whose view the picture carries
    } cases[] = {
        {{"--", "7"}, "7"},   {{"-1"}, "-1"},       {{"--", "-1"}, "-1"},
        {{"--", "-o"}, "-o"}, {{"--", "--"}, "--"}, {{"--size", "8x6", "--", "--size"}, "--size"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-o", path("out.png")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        const Result r = render(args);
        ASSERT_EQ(r.status, 0) << r.output;
        RangeRecord carried{};
        std::string error;
        ASSERT_TRUE(readviewfile(path("out.png"), carried, error)) << error;
        EXPECT_EQ(rangebytes(carried.range, carried.zoom), filebytes(path(c.view)));
        fs::remove(path("out.png"));
    }
    // After "--" an option is a name, and a second name is one too many.
    const Result late = render({"-o", path("out.png"), "--", "-1", "--size"});
    EXPECT_EQ(late.status, 2);
    EXPECT_EQ(late.output.rfind("quor-render: more than one VIEW: '-1' and '--size'\n", 0), 0u)
        << late.output;
    EXPECT_FALSE(fs::exists(path("out.png")));
}

TEST_F(QuorRender, VersionIsOneLineAndWritesNothing) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const Result r = render({"--version", "-o", path("out.png")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "quor-render " QUOR_VERSION "\n");
    EXPECT_TRUE(files().empty());
}

// Starts quor-render with args, every signal at its default action and none blocked (a
// background job may have some ignored), and no core file from those that dump one where it
// runs; its process id.
pid_t spawnrender(std::vector<std::string> args) {
    args.insert(args.begin(), kRender);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit nocore{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &nocore);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    setrlimit(RLIMIT_CORE, &core);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// The files under dir that process pid has open, by inode, with their sizes: its outputs while
// they are written, which have no name until they are complete.
std::map<ino_t, std::uintmax_t> openfiles(pid_t pid, const std::string& dir) {
    std::map<ino_t, std::uintmax_t> found;
    std::error_code error;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : fs::directory_iterator(fds, error)) {
        const fs::path target = fs::read_symlink(fd.path(), error);
        struct stat status;
        if (!error && target.string().rfind(dir + "/", 0) == 0 &&
            stat(fd.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            found[status.st_ino] = static_cast<std::uintmax_t>(status.st_size);
        }
    }
    return found;
}

// A deep view filled with points that never escape: minutes of work at 4000x3000.
const TestView kDeep = {"deep", {-0.2, 0.15, 0.2, -0.15}, 30.0f};

// Every signal that ends the program takes its temporaries with it: the handlers remove those
// that have a name, and SIGKILL, which no handler sees, finds them without one.
TEST_F(QuorRender, InterruptedPicturesLeaveNoFileBehind) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string viewpath = viewfile(kDeep);
    const std::set<std::string> before = files();
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                       SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN, SIGKILL}) {
        SCOPED_TRACE(sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "RTMIN");
        const pid_t pid = spawnrender({"--size", "4000x3000", "--counts", path("deep.pgm"), "-o",
                                       path("deep.png"), viewpath});
        ASSERT_GT(pid, 0);
        // Both temporaries are open once the first row is being computed.
        for (int i = 0; i < 500 && openfiles(pid, dir).size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(openfiles(pid, dir).size(), 2u);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(files(), before);
    }
}

// The temporaries' names are short, whatever the length of the names asked for.
TEST_F(QuorRender, AnyNameTheFileSystemTakesCanBeWritten) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string longest(255, 'p');  // the longest name of a file here
    const std::string counts = std::string(251, 'c') + ".pgm";
    const Result r = render({"--size", "8x8", "-o", path(longest), "--counts", path(counts)});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(files(), (std::set<std::string>{longest, counts}));
    platform::PngImage png;
    EXPECT_TRUE(platform::readpngindices(path(longest), png));
}

// A regular file is replaced whole; a link keeps pointing where it did, at the new picture;
// a FIFO, a device or standard output gets the bytes as they are written.
TEST_F(QuorRender, OutputsThatAreNoRegularFile) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    ASSERT_EQ(render({"--size", "16x12", "-o", path("plain.png")}).status, 0);
    const std::vector<unsigned char> picture = filebytes(path("plain.png"));

    // Symbolic links: to a file, to one that is not there yet, through a second link, and
    // from another directory.
    fs::create_directories(path("sub"));
    writefile(path("old.png"), {'o', 'l', 'd'});
    fs::create_symlink("old.png", path("link.png"));
    fs::create_symlink("new.png", path("dangling.png"));
    fs::create_symlink("link.png", path("twice.png"));
    fs::create_symlink("../old.png", path("sub/up.png"));
    for (const char* link : {"link.png", "dangling.png", "twice.png", "sub/up.png"}) {
        SCOPED_TRACE(link);
        writefile(path("old.png"), {'o', 'l', 'd'});
        const Result r = render({"--size", "16x12", "-o", path(link)});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::is_symlink(path(link)));
        EXPECT_EQ(filebytes(path(link)), picture);
    }
    EXPECT_EQ(filebytes(path("old.png")), picture);
    EXPECT_EQ(filebytes(path("new.png")), picture);
    EXPECT_EQ(files(), (std::set<std::string>{"plain.png", "old.png", "link.png", "dangling.png",
                                              "twice.png", "new.png", "sub"}));
    EXPECT_EQ(fs::directory_iterator(path("sub"))->path().filename(), "up.png");

    // A FIFO with a reader on the other side; the picture fits in its buffer. A writer of our
    // own keeps the reader from seeing an end before quor-render has written.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const int reader = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    const int holder = open(path("fifo").c_str(), O_WRONLY);
    ASSERT_GE(reader, 0);
    ASSERT_GE(holder, 0);
    const Result tofifo = render({"--size", "16x12", "-o", path("fifo")});
    close(holder);
    fcntl(reader, F_SETFL, 0);
    std::vector<unsigned char> read;
    unsigned char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        read.insert(read.end(), buffer, buffer + n);
    }
    close(reader);
    EXPECT_EQ(tofifo.status, 0) << tofifo.output;
    EXPECT_EQ(read, picture);
    EXPECT_TRUE(fs::is_fifo(path("fifo")));

    // Standard output.
    const Result out =
        shell("(" + quoted(kRender) + " --size 16x12 -o - >" + quoted(path("stdout")) + ")");
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_EQ(filebytes(path("stdout")), picture);

    // A device that cannot take the bytes: the write error, status 1, the device still there.
    // A node of our own where we may make one, so that no system device is at stake.
    const std::string full = mknod(path("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0
                                 ? path("full")
                                 : "/dev/full";
    const Result tofull = render({"--size", "16x12", "-o", full});
    EXPECT_EQ(tofull.status, 1);
    EXPECT_EQ(tofull.output, "quor-render: cannot write '" + full + "': No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(full));
    const Result stdoutfull =
        shell("(" + quoted(kRender) + " --size 16x12 -o - >" + quoted(full) + ")");
    EXPECT_EQ(stdoutfull.status, 1);
    EXPECT_EQ(stdoutfull.output, "quor-render: cannot write '-': No space left on device\n");
    EXPECT_TRUE(fs::is_character_file(full));
}

// Standard input, output or error closed, and outputs that are pipes named through /dev/fd: a
// closed descriptor stays closed to the program, whatever it opens (a file, a temporary, a copy
// of standard output) and whatever number that gets; a pipe is written straight through.
TEST_F(QuorRender, ClosedDescriptorsAndPipesAsOutputs) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    ASSERT_EQ(
        render({"--size", "16x12", "-o", path("ref.png"), "--counts", path("ref.pgm")}).status, 0);
    const std::vector<unsigned char> png = filebytes(path("ref.png"));
    const std::vector<unsigned char> pgm = filebytes(path("ref.pgm"));
    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    const std::string closedout = "quor-render: cannot write '-': Bad file descriptor\n";
    const struct {
        const char* what;
        std::string command;  // in the test's directory, after $R --size 16x12
        int status;
        std::string error;  // on standard error, where it is open
        std::vector<std::pair<std::string, std::vector<unsigned char>>> files;  // besides ref.*
    } cases[] = {
        {"counts to a closed standard output",
         "-o keep.png --counts - >&-",
         1,
         closedout,
         {{"keep.png", old}}},
        {"the picture to a closed standard output", "-o - >&-", 1, closedout, {{"keep.png", old}}},
        {"an error with standard error closed",
         "-o - --counts nowhere/c.pgm >out 2>&-",
         1,
         "",
         {{"keep.png", old}, {"out", {}}}},
        {"a picture with standard error closed",
         "-o - >out 2>&-",
         0,
         "",
         {{"keep.png", old}, {"out", png}}},
        {"a picture with standard input closed",
         "-o keep.png --counts c.pgm <&-",
         0,
         "",
         {{"keep.png", png}, {"c.pgm", pgm}}},
        {"/dev/stdout a pipe",
         "-o /dev/stdout | cat >out",
         0,
         "",
         {{"keep.png", old}, {"out", png}}},
        {"/dev/fd/3 a pipe",
         "-o keep.png --counts /dev/fd/3 3>&1 >/dev/null | cat >out",
         0,
         "",
         {{"keep.png", png}, {"out", pgm}}},
        {"a process substitution",
         "-o >(cat >out); wait $!",
         0,
         "",
         {{"keep.png", old}, {"out", png}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().stem() != "ref") fs::remove_all(e.path());
        }
        writefile(path("keep.png"), old);
        const std::string script = "cd " + quoted(path(".")) + " && { " + quoted(kRender) +
                                   " --size 16x12 " + c.command + "; } 2>err";
        const Result r = shell("bash -o pipefail -c " + quoted(script));
        EXPECT_EQ(r.status, c.status) << r.output;
        const std::vector<unsigned char> error = filebytes(path("err"));
        EXPECT_EQ(std::string(error.begin(), error.end()), c.error);
        std::set<std::string> names = {"ref.png", "ref.pgm", "err"};
        for (const auto& [name, bytes] : c.files) {
            names.insert(name);
            EXPECT_EQ(filebytes(path(name)), bytes) << name;
        }
        EXPECT_EQ(files(), names);
    }
}

// The picture and the counts in one file named two ways: refused before anything is written.
TEST_F(QuorRender, OneFileNamedTwiceIsAUsageError) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    writefile(path("a.png"), {'o', 'l', 'd'});
    fs::create_symlink("a.png", path("link.png"));
    fs::create_hard_link(path("a.png"), path("hard.png"));
    fs::create_directories(path("sub"));
    const struct {
        std::string output, counts;
    } cases[] = {
        {path("a.png"), path("./a.png")},          {path("a.png"), path("sub/../a.png")},
        {path("a.png"), path("link.png")},         {path("a.png"), path("hard.png")},
        {path("new.png"), path("./new.png")},  // not there yet: the same path
        {path("new.png"), path("sub/../new.png")}, {"-", "-"},
    };
    const std::set<std::string> before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + " " + c.counts);
        const Result r = render({"--size", "8x8", "-o", c.output, "--counts", c.counts});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("cannot go to the same file"), std::string::npos) << r.output;
        EXPECT_EQ(files(), before);
        EXPECT_EQ(filebytes(path("a.png")), (std::vector<unsigned char>{'o', 'l', 'd'}));
    }
    // Standard output sent to the file named for the counts.
    const Result r = shell("(" + quoted(kRender) + " --size 8x8 -o - --counts " +
                           quoted(path("a.png")) + " >>" + quoted(path("a.png")) + ")");
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_EQ(filebytes(path("a.png")), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

// A run that fails after the picture is complete, when the counts cannot take their name:
// the earlier picture of the same name is as it was, and no temporary remains.
TEST_F(QuorRender, AFailedRunKeepsEveryEarlierFile) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    writefile(path("old.png"), {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
    writefile(path("old.pgm"), {'o', 'l', 'd'});
    const std::string viewpath = viewfile(kValley);
    for (const char* counts : {"c.pgm", "old.pgm"}) {
        SCOPED_TRACE(counts);
        const std::set<std::string> before = files();
        const pid_t pid = spawnrender({"--size", "1000x1000", "--threads", "2", "-o",
                                       path("old.png"), "--counts", path(counts), viewpath});
        ASSERT_GT(pid, 0);
        // Stopped while it computes, the counts' name taken by a directory, then let go on.
        for (int i = 0; i < 500 && openfiles(pid, dir).size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, SIGSTOP);
        ASSERT_EQ(openfiles(pid, dir).size(), 2u) << "the render was over too soon";
        fs::remove(path(counts));
        fs::create_directory(path(counts));
        kill(pid, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(filebytes(path("old.png")),
                  (std::vector<unsigned char>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        EXPECT_TRUE(fs::is_directory(path(counts)));
        std::set<std::string> after = before;
        after.insert(counts);
        EXPECT_EQ(files(), after);
        fs::remove(path(counts));
        writefile(path("old.pgm"), {'o', 'l', 'd'});
    }
}

// The rows in flight are bounded by memory: the widest picture on the most threads stays
// within some tens of megabytes (it took 2.2 GB when every thread had its rows and copies).
TEST_F(QuorRender, MemoryStaysBoundedOnAnyNumberOfThreads) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const pid_t pid = spawnrender({"--threads", "1024", "--size", "65535x65535", "-o",
                                   path("big.png"), "--counts", path("big.pgm")});
    ASSERT_GT(pid, 0);
    auto field = [pid](const char* name) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name)));
        }
        return -1L;
    };
    // Until the first rows are out (a temporary past the stream's 64 KiB buffer): by then every
    // thread has started and taken what it needs.
    auto written = [this, pid] {
        std::uintmax_t most = 0;
        for (const auto& [inode, size] : openfiles(pid, dir)) most = std::max(most, size);
        return most;
    };
    for (int i = 0; i < 6000 && written() < 65536; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::uintmax_t out = written();
    const long peak = field("VmHWM:");
    const long threads = field("Threads:");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::printf("[  MEMORY  ] 65535x65535 on --threads 1024: peak %ld MB on %ld threads\n",
                peak / 1024, threads);
    EXPECT_GE(out, 65536u) << "no row was written";
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 300L * 1024);
    EXPECT_EQ(files(), std::set<std::string>{});
}

// The palette's Y'CbCr, as the manual page states it.
constexpr std::uint8_t kYCbCr[16][3] = {
    {16, 128, 128},  {33, 203, 116},  {102, 79, 65},  {118, 153, 53},
    {60, 103, 203},  {76, 177, 191},  {103, 78, 171}, {162, 128, 128},
    {89, 128, 128},  {106, 203, 116}, {175, 79, 65},  {191, 153, 53},
    {133, 103, 203}, {149, 177, 191}, {218, 53, 140}, {235, 128, 128}};

// A y4m movie needs no temporary file (it took one in the system's temporary directory for
// every frame, whatever TMPDIR or the output's directory): the only file the run has open is
// its output. A frame too large to keep its indices between the planes (past 32 MB of them, two
// a byte) is computed once for each plane, in memory that stays a few tens of megabytes: the
// same planes as the PNG's colours.
TEST_F(QuorRender, Y4mFramesTakeNoTemporary) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string viewpath = viewfile(kValley);
    // The regular files a process has open, by name; not the kernel's own, which a sanitizer's
    // runtime reads (/proc/self/maps) and which take no room anywhere.
    auto regularfiles = [](const std::string& process) {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + process + "/fd", error)) {
            struct stat st;
            std::error_code unread;
            const fs::path target = fs::read_symlink(fd.path(), unread);
            if (stat(fd.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                target.string().rfind("/proc/", 0) != 0) {
                names.insert(target);
            }
        }
        return names;
    };
    // Those it inherits from this test (a log ctest keeps open) are not its own.
    const std::set<std::string> inherited = regularfiles("self");
    const pid_t pid = spawnrender({"--frames", "20", "--size", "800x600", "--format", "y4m", "-o",
                                   path("movie.y4m"), viewpath});
    ASSERT_GT(pid, 0);
    std::set<std::string> seen;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        for (const std::string& name : regularfiles(std::to_string(pid))) {
            if (inherited.count(name) == 0) seen.insert(name);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(seen.empty());
    for (const std::string& name : seen) {
        EXPECT_EQ(name.rfind(dir + "/", 0), 0u) << name << " is no output";
    }
    EXPECT_LE(seen.size(), 1u);
    EXPECT_EQ(files(), (std::set<std::string>{"valley.qrg", "movie.y4m"}));

    // 65535x1025: 33.6 MB of indices. The stream read as it comes, against the PNG's colours;
    // its memory against the PNG's, which holds no frame (a sanitizer's memory is in both).
    const MeasuredRun picture =
        runmeasured({kRender, "--size", "65535x1025", "-o", path("big.png")}, dir);
    ASSERT_EQ(picture.status, 0) << picture.output;
    platform::PngImage png;
    ASSERT_TRUE(platform::readpngindices(path("big.png"), png));
    // Under AddressSanitizer, memory freed by one plane's pass is held back from the next.
    const std::string command =
        "exec env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0 "
        "/usr/bin/time -q -f %M -o " +
        quoted(path("peak")) + " " + quoted(kRender) +
        " --frames 1 --size 65535x1025 --format y4m -o - </dev/null";
    std::FILE* stream = popen(command.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    const std::string header = "YUV4MPEG2 W65535 H1025 F25:1 Ip A1:1 C444\nFRAME\n";
    std::string head(header.size(), '\0');
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), stream), head.size());
    EXPECT_EQ(head, header);
    std::vector<std::uint8_t> block(1 << 16);
    std::size_t wrong = 0, read = 0;
    for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), stream)) > 0; read += n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = read + i;
            const std::size_t plane = at / png.indices.size();
            wrong +=
                plane > 2 || block[i] != kYCbCr[png.indices[at % png.indices.size()] & 15][plane];
        }
    }
    EXPECT_EQ(pclose(stream), 0);
    EXPECT_EQ(read, 3 * png.indices.size());
    EXPECT_EQ(wrong, 0u);
    long peakkb = 0;
    std::ifstream(path("peak")) >> peakkb;
    std::printf("[  MEMORY  ] a 65535x1025 y4m frame: peak %ld MB, %ld MB for its PNG\n",
                peakkb / 1024, picture.peakkb / 1024);
    EXPECT_GT(peakkb, 0);
    EXPECT_LT(peakkb - picture.peakkb, 16L * 1024);
}

// One lookup for a VIEW: the viewer and quor-render, copies of their own whose directory keeps
// the saved views, started in another directory, find the same file for each name or give the
// same message, naming the same file (quor-render found ./deep.QRG for "deep", which the viewer
// does not look for, and no saved view for "1x" or "FOO", which the viewer finds). Each name has
// one file that holds a view; a wrong choice finds one that holds none, and says so.
TEST_F(QuorRender, OneLookupForAViewInBothPrograms) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string built = std::string(QUOR_BUILD_DIR) + "/quor";
    ASSERT_TRUE(fs::exists(built)) << "build the quor target first";
    const ScratchDir place("quor-lookup");
    const fs::path bin = place / "bin", start = place / "start";
    fs::create_directories(bin);
    fs::copy_file(built, bin / "quor");
    fs::copy_file(kRender, bin / "quor-render");
    const struct {
        std::string argument;
        std::vector<std::string> files;  // "b:" beside the programs, "s:" where they start; a
                                         // "!" at the end: a file that holds no view
        std::string found;               // "b:" or "s:" and the name of the file, empty for none
        std::string refused;             // the file refused, as each program names it
    } cases[] = {
        {"deep", {"s:deep.QRG"}, "", ""},
        {"1x", {"b:QUOR0001.QRG", "s:1x.QRG!"}, "b:QUOR0001.QRG", ""},
        {"FOO", {"b:QUOR0000.QRG", "s:FOO.QRG!"}, "b:QUOR0000.QRG", ""},
        {"-5", {"b:QUOR-005.QRG"}, "b:QUOR-005.QRG", ""},
        {"both", {"b:both.QRG", "s:both!"}, "b:both.QRG", ""},
        {"deep.QRG", {"s:deep.QRG"}, "s:deep.QRG", ""},
        {"23", {"b:QUOR0023.QRG!", "s:23"}, "", "QUOR0023.QRG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        fs::remove_all(start);
        fs::create_directories(start);
        for (const auto& e : fs::directory_iterator(bin)) {
            if (e.path().extension() == ".QRG" || e.path().filename() == "both") fs::remove(e);
        }
        std::map<std::string, std::vector<unsigned char>> views;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            std::string name = c.files[i];
            const bool bad = name.back() == '!';
            if (bad) name.pop_back();
            const fs::path file = (name[0] == 'b' ? bin : start) / name.substr(2);
            views[name] = rangebytes(kValley.range, static_cast<float>(i + 11));
            writefile(file, bad ? std::vector<unsigned char>{'x'} : views[name]);
        }
        const std::string in = "cd " + quoted(start.string()) +
                               " && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ";
        const Result viewer = shell(in + quoted((bin / "quor").string()) + " -- " +
                                    quoted(c.argument) + " </dev/null");
        const Result renderer = shell(in + quoted((bin / "quor-render").string()) +
                                      " --size 8x6 -o ../out.png -- " + quoted(c.argument));
        EXPECT_EQ(viewer.status, 2) << viewer.output;  // the VGA message, after the view
        if (!c.found.empty()) {
            EXPECT_EQ(viewer.output.find("File error"), std::string::npos) << viewer.output;
            ASSERT_EQ(renderer.status, 0) << renderer.output;
            RangeRecord carried{};
            std::string error;
            ASSERT_TRUE(readviewfile((place / "out.png").string(), carried, error)) << error;
            EXPECT_EQ(rangebytes(carried.range, carried.zoom), views[c.found]);
        } else if (c.refused.empty()) {
            EXPECT_NE(viewer.output.find("File error: Could not find '" + c.argument + "'"),
                      std::string::npos)
                << viewer.output;
            EXPECT_EQ(renderer.status, 1);
            EXPECT_EQ(renderer.output, "quor-render: cannot use '" + c.argument +
                                           "' as a view: No such file or directory\n");
        } else {
            EXPECT_NE(viewer.output.find("File error: '" + c.refused + "' is not a valid"),
                      std::string::npos)
                << viewer.output;
            EXPECT_EQ(renderer.status, 1);
            EXPECT_EQ(
                renderer.output.rfind(
                    "quor-render: cannot use '" + (bin / c.refused).string() + "' as a view: ", 0),
                0u)
                << renderer.output;
        }
        fs::remove(place / "out.png");
    }
}

// A movie's bar counts frames and shows the time gone beside the time left (estimated from the
// work; the estimate itself is render_progress_test's), fitting any terminal.
TEST_F(QuorRender, AMoviesProgressShowsTheTimeGoneAndLeft) {
    SKIP_UNDER_EMULATION(kNoChildProgramsUnderEmulation);
    const std::string viewpath = viewfile(kDeep);
    fs::create_directories(path("pw"));
    for (const int columns : {80, 40, 20}) {
        SCOPED_TRACE(columns);
        for (const auto& e : fs::directory_iterator(path("pw"))) fs::remove(e.path());
        // On the wide terminal a run of a second or two, long enough for an estimate.
        const std::string frames = columns == 80 ? "60" : "40";
        const std::string movie = "stty cols " + std::to_string(columns) + "; " + quoted(kRender) +
                                  " --frames " + frames + " --threads 1 --size " +
                                  (columns == 80 ? "320x240" : "160x120") + " -o " +
                                  quoted(path("pw/f%02d.png")) + " " + quoted(viewpath);
        const Result r = shell("script -qec " + quoted(movie) + " /dev/null");
        ASSERT_EQ(r.status, 0) << r.output;
        std::size_t widest = 0;
        bool gone = false, left = false;
        for (std::size_t at = 0; (at = r.output.find('\r', at)) != std::string::npos; ++at) {
            const std::size_t end = r.output.find("\033[K", at);
            if (end == std::string::npos) continue;
            const std::string line = r.output.substr(at + 1, end - at - 1);
            widest = std::max(widest, line.size());
            gone = gone || line.find(" elapsed, ") != std::string::npos;
            const std::size_t colon = line.find(':');
            left = left || (colon != std::string::npos && line.find(" left") != std::string::npos &&
                            line.find("--:--") == std::string::npos);
        }
        EXPECT_LT(widest, static_cast<std::size_t>(columns)) << r.output;
        if (columns == 80) {
            EXPECT_TRUE(gone) << r.output;
            EXPECT_TRUE(left) << r.output;
            EXPECT_NE(r.output.find("60/60 frames 100%  done in "), std::string::npos) << r.output;
        }
    }
}

}  // namespace
