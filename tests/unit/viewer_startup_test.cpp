// Start-up and the ways out: the program without a display and with a help switch, and the
// directories on the test double.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "engine/viewrecord.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/view_candidates.h"
#include "viewer/directories.h"
#include "viewer/options.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"
#include "viewer/view.h"

namespace {

const std::string kVgaMessage =
    "\a\nGraphics error: Graphics hardware not detected\n"
    "QUOR requires a VGA adapter that supports\n"
    "640x480 resolution in 16 colors. Sorry.\n";

// On a pipe the code page 437 square comes out as its Unicode character, U+25A0.
const std::string kHelpText =
    "\n"
    "QUOR v1.3 \u25A0 By Elmar Quisto\n"
    "VGA Mandelbrot fractal viewer\n"
    "\n"
    "  Key/Mouse Operation   Description\n"
    "  -------------------   -----------\n"
    "   LClick                Zooms in by a factor of 2\n"
    "   Ctrl+LClick           Zooms in by a factor of 8\n"
    "   Ctrl+Shift+LClick     Zooms in by a factor of 16\n"
    "   Alt+LClick            Zooms out by a factor of 1/2\n"
    "   Ctrl+RClick           Recenters the drawing on the given point\n"
    "   RCLick                Prints the current mouse coordinates\n"
    "   [F2]                  Saves the current range settings in a file whose\n"
    "                           name is in the form \"QUORnnnn.QRG\", where nnnn\n"
    "                           represents a number from 0001 to 9999. To load\n"
    "                           the file later, type QUOR followed by the file\n"
    "                           number, as in \"QUOR 23\" to load QUOR0023.QRG.\n"
    "   [F5]                  Switches to low VGA mode,    640x200x16\n"
    "   [F6]                  Switches to medium VGA mode, 640x350x16\n"
    "   [F7]                  Switches to high VGA mode,   640x480x16 (default)\n"
    "   [F10]                 Restores the original range and zoom settings\n"
    "   [Tab]                 Prints the current range and zoom settings at the\n"
    "                           bottom of the screen\n";

struct Outcome {
    int status;
    std::string out;
};

// A copy of the built program in a scratch directory (the viewer's directory is where it
// lives, and where it saves), started from another with no display; standard output is a
// pipe; standard error goes to the file errors names.
Outcome runquor(const std::string& argument, const std::string& errors = "/dev/null",
                const std::string& environment = "") {
    const ScratchDir scratch("quor-program");
    const std::filesystem::path program = scratch / "quor", start = scratch / "start";
    std::filesystem::copy_file(std::filesystem::path(QUOR_BUILD_DIR) / "quor", program);
    std::filesystem::create_directory(start);
    const std::string command =
        "cd '" + start.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy " +
        environment + " '" + program.string() + "' " + argument + " 2>'" + errors + "' </dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, {}};
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(QuorProgram, WithoutADisplayTheVgaMessageAndStatus2) {
    const Outcome run = runquor("");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kVgaMessage);
}

TEST(QuorProgram, HelpSwitchesPrintTheHelpAndStatus1) {
    for (const char* help : {"'/?'", "'-?'", "'/h'", "'/H'", "'-h'", "'-H'", "'?'"}) {
        SCOPED_TRACE(help);
        const Outcome run = runquor(help);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, kHelpText);
    }
}

// One line and status 0, before anything else: "--version" is no range file name, and no
// display is needed.
TEST(QuorProgram, VersionIsOneLineAndStatus0) {
    const Outcome run = runquor("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "quor " QUOR_VERSION "\n");
}

// The options as a Linux program takes them, answered before anything starts: the usage on
// standard output with status 0, a usage error in one line with status 2, "--" ending the
// options, and a name with one dash still a name. None of them makes a directory.
TEST(QuorProgram, OptionsAndOperands) {
    const ScratchDir home("quor-options-home");
    const std::string scratch = home.string();
    const struct {
        std::string arguments;
        int status;
        std::string out;  // what standard output begins with
        std::string err;  // standard error, whole
    } cases[] = {
        {"--help", 0, "Usage: quor [--pause SECONDS] [--] [VIEW]\n", ""},
        {"--pause 0.5 --help", 0, "Usage: quor", ""},
        {"--version --help", 0, "Usage: quor", ""},
        {"--pause=0 --version", 0, "quor " QUOR_VERSION "\n", ""},
        {"--bogus", 2, "", "quor: unknown option '--bogus' (quor --help lists the options)\n"},
        {"23 --help=x", 2, "", "quor: unknown option '--help=x' (quor --help lists the options)\n"},
        {"--pause 3.5", 2, "", "quor: --pause takes a number of seconds from 0 to 3, not '3.5'\n"},
        {"--pause", 2, "", "quor: --pause needs a number of seconds from 0 to 3\n"},
        {"--pause '\x1B[31mX\a\n'", 2, "",
         "quor: --pause takes a number of seconds from 0 to 3, not '^[[31mX^G^J'\n"},
        {"'--\xC2\x9B[2J\xE9'", 2, "",
         "quor: unknown option '--\\u009B[2J\\xE9' (quor --help lists the options)\n"},
        {"-- --help", 2, "\a\r\nFile error: Could not find '--help'", ""},
        {"-- --bogus", 2, "\a\r\nFile error: Could not find '--bogus'", ""},
        {"-5", 2, "\a\r\nFile error: Could not find '-5'", ""},
        {"- --pause 1", 2, "\a\r\nFile error: Could not find '-'", ""},
        {"-H", 1, "\nQUOR v1.3", ""},
        {"-- '/?'", 1, "\nQUOR v1.3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string err = scratch + "/stderr";
        const Outcome run = runquor(c.arguments, err, "HOME='" + scratch + "'");
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
        std::ifstream in(err);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.err);
    }
    // The whole usage: every key and where views go.
    const Outcome help = runquor("--help");
    for (const char* word : {"--pause", "--version", "Ctrl+Shift+left click", "wheel", "Tab", "F2",
                             "F5", "F10", "Space", "Alt+Enter", "Esc", ".local/share/quor"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(std::vector<std::string>{"stderr"}, [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(scratch))
            names.push_back(e.path().filename());
        return names;
    }());
}

// --pause takes seconds from 0 to 3 with decimals, in whole milliseconds.
TEST(QuorProgram, PauseSeconds) {
    const std::pair<const char*, int> cases[] = {
        {"0", 0},         {"3", 3000},   {"0.3", 300},  {".5", 500},      {"2.", 2000},
        {"1.25", 1250},   {"0.0004", 0}, {"0.0005", 1}, {"2.9996", 3000}, {"3.0", 3000},
        {"3.0001", 3000}, {"3.001", -1}, {"4", -1},     {"10", -1},       {"", -1},
        {".", -1},        {"-1", -1},    {"1e0", -1},   {"0,5", -1},      {"1.2.3", -1},
        {" 1", -1},
    };
    for (const auto& [text, ms] : cases) EXPECT_EQ(pausemilliseconds(text), ms) << text;
}

// The program on the test double, started from one directory while it lives in another: two
// directories of the test's own, which no other test saves into.
class Startup : public testing::Test {
  protected:
    void SetUp() override {
        resetviewstate();
        resetconsole();
        home = std::filesystem::current_path();
        start = scratch / "start";
        programdir = (scratch / "program").string();
        std::filesystem::create_directory(start);
        std::filesystem::create_directory(programdir);
        std::filesystem::current_path(start);
        startmouse();
    }

    void TearDown() override {
        stopmouse();
        setrenderthreads(0);
        std::filesystem::current_path(home);
    }

    int runmain(const std::string& installdir = QUOR_INSTALL_BINDIR) {
        char name[] = "quor";
        char* argv[] = {name, nullptr};
        setprogdir(programdir, installdir);
        try {
            return quormain(1, argv);
        } catch (const platform::ProgramExit& e) {
            return e.status;
        }
    }

    const ScratchDir scratch{"quor-startup"};
    std::filesystem::path home, start;
    std::string programdir;  // where the program lives
    platform::MemoryBackend machine;
};

TEST_F(Startup, ProgramDirectoryIsCurrentUntilEscRestoresTheStartDirectory) {
    ASSERT_NE(programdir, start.string());
    machine.atpoll(1, [&] {
        EXPECT_EQ(startdir, start.string());
        EXPECT_EQ(progdir, programdir);
        EXPECT_EQ(platform::currentdir(), programdir);
        EXPECT_EQ(scrwidth, 640.0f);
        EXPECT_EQ(scrheight, 480.0f);
        EXPECT_TRUE(machine.graphicsopen);
    });
    // Esc once the first picture is complete and the bell has sounded.
    machine.atpoll(481, [&] {
        EXPECT_EQ(machine.bells.size(), 1u);
        machine.typekey(27);
    });
    EXPECT_EQ(runmain(), 0);
    EXPECT_EQ(platform::currentdir(), start.string());
    EXPECT_FALSE(machine.graphicsopen);
    EXPECT_FALSE(platform::screen().active);
    EXPECT_FALSE(platform::pointerstate().visible);
    // The banner's line ends are the markup printer's to write.
    EXPECT_EQ(machine.textoutput.rfind("                    Thanks for using QUOR by Elmar "
                                       "Quisto!                     \r\n",
                                       0),
              0u)
        << machine.textoutput;
}

// The window's title carries what the screen does not: the view's name and magnification,
// the last save, a key holding the drawing, a VIEW that could not be used with no terminal.
TEST_F(Startup, TheTitleTellsWhatHappens) {
    std::vector<std::string> titles;
    auto note = [&] { titles.push_back(machine.title); };
    machine.atpoll(1, note);                             // the first picture is being drawn
    machine.atpoll(100, [&] { machine.typekey('x'); });  // a stray key holds the drawing
    machine.atpoll(102, [&] {
        note();
        machine.typekey(' ');
    });
    machine.atpoll(104, note);
    machine.atpoll(500, [&] {
        machine.typekey(0, 60);  // F2
        machine.typekey(0, 68);  // F10, after the saved view's title is read
    });
    machine.atpoll(501, note);
    machine.atpoll(502, note);
    machine.atpoll(990, [&] {
        machine.movepointer(320, 240);
        machine.setbuttons(1);  // zoom in by 2
    });
    machine.atpoll(991, [&] { machine.setbuttons(0); });
    machine.atpoll(1000, note);
    machine.atpoll(1500, [&] { machine.typekey(27); });
    const std::string saved = programdir + "/QUOR0001.QRG";  // the first free number
    EXPECT_EQ(runmain(), 0);
    EXPECT_TRUE(std::filesystem::exists(saved));
    const std::vector<std::string> want = {
        "built-in view | 1X - QUOR", "built-in view | 1X | held: Space goes on - QUOR",
        "built-in view | 1X - QUOR", "built-in view | 1X | saved " + saved + " - QUOR",
        "built-in view | 1X - QUOR", "built-in view | 2X - QUOR",
    };
    EXPECT_EQ(titles, want);
}

TEST_F(Startup, NoDisplayLeavesTheProgramDirectoryCurrent) {
    machine.display = false;
    EXPECT_EQ(runmain(), 2);
    EXPECT_EQ(machine.textoutput, kVgaMessage);
    EXPECT_FALSE(machine.graphicsopen);
    EXPECT_EQ(platform::currentdir(), programdir);
}

// The program plays the installed copy: the install directory given is the one it lives in.
class ViewsPerUser : public Startup {
  protected:
    void SetUp() override {
        Startup::SetUp();
        saveenv("HOME", savedhome);
        saveenv("XDG_DATA_HOME", savedxdg);
        setenv("HOME", fakehome.string().c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        views = fakehome / ".local" / "share" / "quor";
        installed = programdir;
    }

    void TearDown() override {
        restoreenv("HOME", savedhome);
        restoreenv("XDG_DATA_HOME", savedxdg);
        Startup::TearDown();
    }

    static void saveenv(const char* name, std::string* saved) {
        const char* value = std::getenv(name);
        if (value != nullptr) saved[0] = value, saved[1] = "set";
    }
    static void restoreenv(const char* name, const std::string* saved) {
        if (saved[1].empty()) {
            unsetenv(name);
        } else {
            setenv(name, saved[0].c_str(), 1);
        }
    }

    const ScratchDir fakehome{"quor-home"};
    std::filesystem::path views;
    std::string installed;
    std::string savedhome[2], savedxdg[2];  // value, and whether it was set
};

// Whether the status strip shows `line`, or, where the line is wider than the strip, `line`
// with the middle of `name` in it cut out for "...": what comes before and after the name, the
// reason among it, stays whole. The scratch directories' names are as long as TMPDIR makes
// them, so either may be right.
testing::AssertionResult stripshows(const std::string& strip, const std::string& line,
                                    const std::string& name) {
    if (strip == line) return testing::AssertionSuccess();
    const std::size_t at = line.find(name);
    const std::string before = line.substr(0, at == std::string::npos ? 0 : at);
    const std::string after = at == std::string::npos ? "" : line.substr(at + name.size());
    if (at != std::string::npos && strip.size() >= before.size() + after.size() + 3 &&
        strip.compare(0, before.size(), before) == 0 &&
        strip.compare(strip.size() - after.size(), after.size(), after) == 0) {
        const std::string middle =
            strip.substr(before.size(), strip.size() - before.size() - after.size());
        for (std::size_t cut = middle.find("..."); cut != std::string::npos;
             cut = middle.find("...", cut + 1)) {
            const std::string head = middle.substr(0, cut);
            const std::string tail = middle.substr(cut + 3);
            if (head.size() + tail.size() < name.size() &&
                name.compare(0, head.size(), head) == 0 &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
                return testing::AssertionSuccess();
            }
        }
    }
    return testing::AssertionFailure()
           << "the strip shows \"" << strip << "\", not \"" << line
           << "\" or that with the middle of \"" << name << "\" cut out";
}

std::vector<char> filecontents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The directory is made by the first save: a run that saves nothing leaves nothing behind.
TEST_F(ViewsPerUser, F2SavesInTheUserDataDirectoryAndTheNumberFindsItFromAnywhere) {
    machine.atpoll(481, [&] {
        EXPECT_EQ(progdir, views.string());
        EXPECT_FALSE(std::filesystem::exists(views));
        EXPECT_EQ(platform::currentdir(), start.string());
        machine.typekey(0, 60);  // F2
    });
    machine.atpoll(482, [&] {
        EXPECT_EQ(platform::currentdir(), views.string());
        machine.typekey(27);
    });
    EXPECT_EQ(runmain(installed), 0);
    EXPECT_EQ(startdir, start.string());
    EXPECT_EQ(platform::currentdir(), start.string());
    EXPECT_EQ(std::filesystem::status(views).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const ViewBytes defaultview = encodeview(kBuiltinView);
    EXPECT_EQ(filecontents(views / "QUOR0001.QRG"),
              std::vector<char>(defaultview.begin(), defaultview.end()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installed) / "QUOR0001.QRG"));

    // Started again, the candidates that name the program's directory look there.
    setprogdir(programdir, installed);
    const std::string dir = views.string();
    EXPECT_EQ(rangecandidates("1"),
              (std::vector<ViewCandidate>{{dir + "/1", "1", true},
                                          {dir + "/1.QRG", "1.QRG"},
                                          {dir + "/QUOR0001.QRG", "QUOR0001.QRG"},
                                          {startdir + "/1", "1", true}}));
    zoom = 9.0f;
    char name[] = "quor";
    char one[] = "1";
    char* argv[] = {name, one, nullptr};
    loadrange(argv);
    EXPECT_EQ(zoom, 2.0f);
    EXPECT_EQ(machine.textoutput.find("File error"), std::string::npos) << machine.textoutput;
}

TEST_F(ViewsPerUser, XdgDataHomeIsUsedAndAnExistingDirectoryKeptAsItIs) {
    const std::filesystem::path data = fakehome / "data";
    std::filesystem::create_directories(data / "quor");
    std::filesystem::permissions(data / "quor", std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setprogdir(programdir, installed);
    EXPECT_EQ(progdir, (data / "quor").string());
    EXPECT_EQ(std::filesystem::status(data / "quor").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec);
    EXPECT_FALSE(std::filesystem::exists(views));
}

// A directory for views that the first save cannot make is tried again by every save after it:
// once the file in its way is gone, F2 saves there.
TEST_F(ViewsPerUser, EachSaveTriesToMakeTheDirectoryAgain) {
    const std::filesystem::path blocker = fakehome / "blocker";
    const std::filesystem::path dir = blocker / "data" / "quor";
    setenv("XDG_DATA_HOME", (blocker / "data").c_str(), 1);
    std::vector<std::string> strips;
    machine.atpoll(481, [&] {
        std::ofstream(blocker) << "in the way";
        machine.typekey(0, 60);  // F2
    });
    machine.atpoll(482, [&] {
        strips.push_back(machine.lasttext);
        machine.typekey(0, 60);  // F2, with the file still there
    });
    machine.atpoll(483, [&] {
        strips.push_back(machine.lasttext);
        std::filesystem::remove(blocker);
        machine.lasttext.clear();
        machine.typekey(0, 60);  // F2, with the way clear
    });
    machine.atpoll(484, [&] {
        strips.push_back(machine.lasttext);
        machine.typekey(27);
    });
    EXPECT_EQ(runmain(installed), 0);
    const std::string failed =
        "View not saved: cannot use " + dir.string() + " for saved views: Not a directory";
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_TRUE(stripshows(strips[0], failed, dir.string()));
    EXPECT_TRUE(stripshows(strips[1], failed, dir.string()));
    EXPECT_EQ(strips[2], "");
    const ViewBytes defaultview = encodeview(kBuiltinView);
    EXPECT_EQ(filecontents(dir / "QUOR0001.QRG"),
              std::vector<char>(defaultview.begin(), defaultview.end()));
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_FALSE(viewsdirpending);
}

// However long the directory's name, the strip says why F2 saved nothing: the name loses its
// middle, as much as the line needs to fit the screen's width, and the reason stays whole.
TEST_F(ViewsPerUser, ALongDirectoryLosesItsMiddleInTheStripAndTheReasonStays) {
    const std::string xdg = "/" + std::string(5040, 'e');
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    std::string strip;
    int width = 0;
    machine.atpoll(481, [&] { machine.typekey(0, 60); });  // F2
    machine.atpoll(482, [&] {
        strip = machine.lasttext;
        width = textwidth(strip.c_str());  // in the strip's font, which the line left in force
        machine.typekey(27);
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(runmain(installed), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quor: cannot use " + xdg + "/quor for saved views: File name too long\n");
    const std::string head = "View not saved: cannot use /eeee";
    const std::string tail = "eeee/quor for saved views: File name too long";
    EXPECT_EQ(strip.substr(0, head.size()), head) << strip;
    EXPECT_NE(strip.find("e...e"), std::string::npos) << strip;
    EXPECT_EQ(strip.substr(strip.size() - std::min(strip.size(), tail.size())), tail) << strip;
    EXPECT_LE(width, 640);
    EXPECT_GT(width, 600);  // no more of the name taken out than the line needs
    std::printf("the strip, %d pixels wide: %s\n", width, strip.c_str());
}

// When no directory for views can be had, the program says why on standard error and goes on
// without one; F2 then says so on the status strip and writes nowhere, the directory it was
// started from least of all.
TEST_F(ViewsPerUser, NoDirectoryForViewsMeansF2SavesNothingAnywhere) {
    const std::filesystem::path file = fakehome / "file";
    std::ofstream(file) << "not a directory";
    const std::filesystem::path cafe = fakehome / "caf\xC3\xA9";
    std::ofstream(cafe) << "not a directory either";
    const std::filesystem::path data = fakehome / ".local" / "share";
    const struct {
        const char* name;
        std::string home, xdg;     // xdg empty: unset
        std::string link, target;  // a link made at link first, when given
        std::string problem;       // on standard error after "quor: ", and in the strip
        std::string shown = {};    // in the strip, when the window's font shows it otherwise
        bool atsave = false;       // found by the first save, not at start-up
    } cases[] = {
        {"XDG_DATA_HOME at a file", fakehome.string(), file.string(), "", "",
         "cannot use " + file.string() + "/quor for saved views: Not a directory"},
        {"HOME at a file", file.string(), "", "", "",
         "cannot use " + file.string() + "/.local/share/quor for saved views: Not a directory"},
        {"a dangling link", fakehome.string(), "", views.string(), (fakehome / "gone").string(),
         "cannot use " + views.string() + " for saved views: File exists"},
        {"a looping link", fakehome.string(), "", views.string(), views.string(),
         "cannot use " + views.string() + " for saved views: Too many levels of symbolic links"},
        {"a home nobody can write to", "/proc", "", "", "",
         "cannot use /proc/.local/share/quor for saved views: No such file or directory", "", true},
        {"a relative HOME", "home", "", "", "",
         "no directory for saved views: HOME is no absolute path"},
        {"a home named in UTF-8", cafe.string(), "", "", "",
         "cannot use " + cafe.string() + "/.local/share/quor for saved views: Not a directory",
         "cannot use " + fakehome.string() +
             "/caf\x82/.local/share/quor for saved views: Not a directory"},
    };
    const ScratchDir elsewhere("quor-start");
    const std::filesystem::path& here = elsewhere.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(fakehome / ".local");
        setenv("HOME", c.home.c_str(), 1);
        if (c.xdg.empty()) {
            unsetenv("XDG_DATA_HOME");
        } else {
            setenv("XDG_DATA_HOME", c.xdg.c_str(), 1);
        }
        if (!c.link.empty()) {
            std::filesystem::create_directories(data);
            std::filesystem::create_symlink(c.target, c.link);
        }
        std::filesystem::current_path(here);
        testing::internal::CaptureStderr();
        machine.atpoll(481, [&] {
            machine.typekey(0, 60);  // F2
            machine.typekey(27);
        });
        EXPECT_EQ(runmain(installed), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.atsave ? "" : "quor: " + c.problem + "\n");
        const std::string line = "View not saved: " + (c.shown.empty() ? c.problem : c.shown);
        const std::size_t from = line.find("cannot use ");
        const std::size_t to = line.find(" for saved views");
        EXPECT_TRUE(stripshows(machine.lasttext, line,
                               from == std::string::npos || to == std::string::npos
                                   ? line
                                   : line.substr(from + 11, to - from - 11)));
        EXPECT_TRUE(std::filesystem::is_empty(here));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installed) / "QUOR0001.QRG"));
        EXPECT_FALSE(std::filesystem::exists(data / "gone"));
        if (c.atsave) {
            // Still the directory to make, which the next save tries again.
            EXPECT_EQ(progdir, "/proc/.local/share/quor");
            EXPECT_TRUE(viewsdirpending);
        } else {
            EXPECT_EQ(progdir, "");
            // Names without a directory are then looked up where the program started.
            EXPECT_EQ(
                rangecandidates("1"),
                (std::vector<ViewCandidate>{{here.string() + "/1", "1", true},
                                            {here.string() + "/1.QRG", "1.QRG"},
                                            {here.string() + "/QUOR0001.QRG", "QUOR0001.QRG"}}));
        }
    }
    std::filesystem::current_path(start);
}

}  // namespace
