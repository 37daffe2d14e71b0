// Start-up and the ways out: the program without a display and with a help switch, and the
// directories on the test double.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "engine/rangerecord.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/mousedriver.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/memory_backend.h"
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

// The built program, started from a scratch directory with no display; standard output is
// a pipe.
Outcome runquor(const std::string& argument) {
    // argument goes into the shell line as it stands, so callers quote it themselves. With both
    // display variables unset the program finds no screen even when the tests run on a desktop,
    // and standard error is dropped so that out holds standard output alone.
    const std::string command = "cd '" + std::filesystem::temp_directory_path().string() +
                                "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy '" +
                                QUOR_BUILD_DIR + "/quor' " + argument + " 2>/dev/null </dev/null";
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
    // The inner quotes are for the shell, which would otherwise take a bare ? as a pattern and
    // could replace it with a matching file name.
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

// The program on the test double, started from one directory while it lives in another.
class Startup : public testing::Test {
  protected:
    // The working directory belongs to the whole process and the program changes it, so the old
    // one is noted before the move and put back in TearDown. The tests then expect startdir to be
    // the temporary directory.
    void SetUp() override {
        resetviewstate();
        resetconsole();
        home = std::filesystem::current_path();
        start = std::filesystem::temp_directory_path();
        std::filesystem::current_path(start);
        startmouse();
    }

    void TearDown() override {
        stopmouse();
        setrenderthreads(0);
        std::filesystem::current_path(home);
    }

    // Calls setprogdir and then quormain. The program can end by returning or by throwing
    // ProgramExit, and both come back as a status. With the default installdir the test program
    // does not count as installed, so progdir becomes its own directory.
    int runmain(const std::string& installdir = QUOR_INSTALL_BINDIR) {
        char name[] = "quor";
        char* argv[] = {name, nullptr};
        setprogdir(installdir);
        try {
            return quormain(1, argv);
        } catch (const platform::ProgramExit& e) {
            return e.status;
        }
    }

    std::filesystem::path home, start;
    platform::MemoryBackend machine;
};

TEST_F(Startup, ProgramDirectoryIsCurrentUntilEscRestoresTheStartDirectory) {
    const std::string programdir = platform::executabledir();
    // If both directories were the same, the checks below could not tell a change of directory
    // from none.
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
        // The first picture uses one poll for each of its 480 rows, so poll 481 is the first after
        // it is complete.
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

TEST_F(Startup, NoDisplayLeavesTheProgramDirectoryCurrent) {
    machine.display = false;
    EXPECT_EQ(runmain(), 2);
    EXPECT_EQ(machine.textoutput, kVgaMessage);
    EXPECT_FALSE(machine.graphicsopen);
    EXPECT_EQ(platform::currentdir(), platform::executabledir());
}

// Views go to a directory of the user's when the program lives in the install directory or cannot
// write to its own; one of the two is enough. The third row has neither:
// /home/u/quor/build/release is not /usr/bin, and it is writable.
TEST(ViewDirectory, InstalledAndUnwritableCopiesKeepTheirViewsPerUser) {
    const struct {
        const char* exedir;
        bool writable;
        bool peruser;
    } cases[] = {
        {"/usr/bin", true, true},                     // installed: even root, who may write there
        {"/usr/bin", false, true},                    // installed
        {"/home/u/quor/build/release", true, false},  // a build tree or an unpacked copy
        {"/opt/quor", false, true},                   // a directory this user cannot write to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exedir);
        EXPECT_EQ(viewsperuser(c.exedir, "/usr/bin", c.writable), c.peruser);
    }
}

// An absolute XDG_DATA_HOME gets /quor appended; failing that, an absolute home gets
// /.local/share/quor. When neither is absolute, as with "data" and "home", the result is empty,
// which stands for no directory.
TEST(ViewDirectory, XdgDataHomeOnlyWhenAbsoluteThenHome) {
    const struct {
        const char* xdg;
        const char* home;
        const char* dir;
    } cases[] = {
        {"/data", "/home/u", "/data/quor"},
        {nullptr, "/home/u", "/home/u/.local/share/quor"},
        {"", "/home/u", "/home/u/.local/share/quor"},
        {"data", "/home/u", "/home/u/.local/share/quor"},  // relative: ignored
        {nullptr, nullptr, ""},
        {"data", "home", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(userviewdir(c.xdg, c.home), c.dir);
    }
}

// The test program plays the installed copy: the install directory given is its own.
class ViewsPerUser : public Startup {
  protected:
    // Builds on the base class's state, then points HOME at a fresh scratch directory and removes
    // XDG_DATA_HOME, so the tests do not save into the real user's directory. mkdtemp fills in the
    // X's within pattern itself, which is why pattern serves as the path afterwards. The old
    // values have to be saved before they are overwritten.
    void SetUp() override {
        Startup::SetUp();
        char pattern[] = "/tmp/quor-home-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fakehome = pattern;
        saveenv("HOME", savedhome);
        saveenv("XDG_DATA_HOME", savedxdg);
        setenv("HOME", pattern, 1);
        unsetenv("XDG_DATA_HOME");
        views = fakehome / ".local" / "share" / "quor";
        // Passed to setprogdir as the install directory, this equals the program's own, which is
        // the installed case of viewsperuser.
        installed = platform::executabledir();
    }

    // The base class moves the working directory back first, and the scratch home is deleted last,
    // when it can no longer be the current one.
    void TearDown() override {
        restoreenv("HOME", savedhome);
        restoreenv("XDG_DATA_HOME", savedxdg);
        Startup::TearDown();
        std::filesystem::remove_all(fakehome);
    }

    static void saveenv(const char* name, std::string* saved) {
        const char* value = std::getenv(name);
        // The value is copied because setenv may change what getenv's pointer refers to. The
        // second string tells an empty value from an unset one.
        if (value != nullptr) saved[0] = value, saved[1] = "set";
    }
    static void restoreenv(const char* name, const std::string* saved) {
        if (saved[1].empty()) {
            unsetenv(name);
        } else {
            setenv(name, saved[0].c_str(), 1);
        }
    }

    std::filesystem::path fakehome, views;
    std::string installed;
    std::string savedhome[2], savedxdg[2];  // value, and whether it was set
};

// Reads byte for byte, without text conversion. A file that cannot be opened gives an empty
// vector, so the comparison fails instead of the test stopping.
std::vector<char> filecontents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ViewsPerUser, F2SavesInTheUserDataDirectoryAndTheNumberFindsItFromAnywhere) {
    machine.atpoll(481, [&] {
        EXPECT_EQ(progdir, views.string());
        EXPECT_EQ(platform::currentdir(), views.string());
        // Both keys are queued at the same poll. F2, an extended key given as 0 and then 60, is
        // handled first, and Esc then ends the program.
        machine.typekey(0, 60);  // F2
        machine.typekey(27);
    });
    EXPECT_EQ(runmain(installed), 0);
    EXPECT_EQ(startdir, start.string());
    EXPECT_EQ(platform::currentdir(), start.string());
    // A directory the program makes is open to its owner alone, mode 0700. The mask leaves the
    // set-id and sticky bits out of the comparison.
    EXPECT_EQ(std::filesystem::status(views).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const RangeBytes defaultview = encoderange(kBuiltinView);
    EXPECT_EQ(filecontents(views / "QUOR0001.QRG"),
              std::vector<char>(defaultview.begin(), defaultview.end()));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installed) / "QUOR0001.QRG"));

    // Started again, the candidates that name the program's directory look there.
    setprogdir(installed);
    const std::string dir = views.string();
    // The order is part of the check: the name as typed, then with the extension, both again in
    // the program's directory, and last the number padded to four digits, 1 becoming QUOR0001.QRG,
    // in either place.
    EXPECT_EQ(rangecandidates("1"),
              (std::vector<std::string>{"1", "1.QRG", dir + "/1", dir + "/1.QRG", "QUOR0001.QRG",
                                        dir + "/QUOR0001.QRG"}));
    // A value the saved view does not hold, so that 2 below proves the file was read. The working
    // directory is the start directory again, so the file is reached through its full path.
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
    // Mode 0750 differs from the 0700 of a directory the program makes, so any change to the
    // permissions would show.
    std::filesystem::permissions(data / "quor", std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setprogdir(installed);
    EXPECT_EQ(progdir, (data / "quor").string());
    EXPECT_EQ(std::filesystem::status(data / "quor").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec);
    EXPECT_FALSE(std::filesystem::exists(views));
}

// Without HOME, the home of the password database.
TEST(ViewDirectory, HomeFromThePasswordDatabaseWhenHomeIsUnset) {
    const char* saved = std::getenv("HOME");
    const std::string was = saved != nullptr ? saved : "";
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // Copied because a later lookup in the password database may overwrite the entry, and
    // homedirectory may make one.
    const std::string database = entry->pw_dir;
    for (const char* home : {static_cast<const char*>(nullptr), "", "/somewhere/else"}) {
        SCOPED_TRACE(home == nullptr ? "unset" : home);
        if (home == nullptr) {
            unsetenv("HOME");
        } else {
            setenv("HOME", home, 1);
        }
        // An empty HOME counts as unset, while a set one is taken as it is; /somewhere/else need
        // not exist.
        EXPECT_EQ(homedirectory(), home != nullptr && *home != '\0' ? home : database);
    }
    if (saved != nullptr) {
        setenv("HOME", was.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
}

// When no directory for views can be had, the program says why on standard error and goes on
// without one; F2 then says so on the status strip and writes nowhere, the directory it was
// started from least of all.
TEST_F(ViewsPerUser, NoDirectoryForViewsMeansF2SavesNothingAnywhere) {
    // A regular file where a directory is needed makes creating anything below it fail, whatever
    // rights the user has, root included.
    const std::filesystem::path file = fakehome / "file";
    std::ofstream(file) << "not a directory";
    // The name ends in an accented e, the two UTF-8 bytes C3 A9. Standard error gets them
    // unchanged, while the strip shows the single byte 82, the same letter in code page 437.
    const std::filesystem::path cafe = fakehome / "caf\xC3\xA9";
    std::ofstream(cafe) << "not a directory either";
    const std::filesystem::path data = fakehome / ".local" / "share";
    // Of the two link cases, the dangling one fails with File exists because the name is already
    // taken by the link, and the looping one fails when the link to itself is followed.
    const struct {
        const char* name;
        std::string home, xdg;     // xdg empty: unset
        std::string link, target;  // a link made at link first, when given
        std::string problem;       // on standard error after "quor: ", and in the strip
        std::string shown = {};    // in the strip, when the window's font shows it otherwise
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
         "cannot use /proc/.local/share/quor for saved views: No such file or directory"},
        {"a relative HOME", "home", "", "", "",
         "no directory for saved views: HOME is no absolute path"},
        {"a home named in UTF-8", cafe.string(), "", "", "",
         "cannot use " + cafe.string() + "/.local/share/quor for saved views: Not a directory",
         "cannot use " + fakehome.string() +
             "/caf\x82/.local/share/quor for saved views: Not a directory"},
    };
    // A fresh and empty working directory, so that a file saved there by mistake would be seen.
    char pattern[] = "/tmp/quor-start-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path here = pattern;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the link or directories of the case before; remove_all deletes a link itself
        // and does not follow it.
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
        // Capture begins before runmain, which calls setprogdir as well as quormain, so the
        // message is caught from either.
        testing::internal::CaptureStderr();
        machine.atpoll(481, [&] {
            machine.typekey(0, 60);  // F2
            machine.typekey(27);
        });
        EXPECT_EQ(runmain(installed), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "quor: " + c.problem + "\n");
        EXPECT_EQ(progdir, "");
        EXPECT_EQ(machine.lasttext, "View not saved: " + (c.shown.empty() ? c.problem : c.shown));
        EXPECT_TRUE(std::filesystem::is_empty(here));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(installed) / "QUOR0001.QRG"));
        EXPECT_FALSE(std::filesystem::exists(data / "gone"));
        // With progdir empty, the candidates that name the program's directory drop out, and three
        // of the six seen with a directory remain.
        EXPECT_EQ(rangecandidates("1"), (std::vector<std::string>{"1", "1.QRG", "QUOR0001.QRG"}));
    }
    std::filesystem::current_path(start);
    std::filesystem::remove_all(here);
}

}  // namespace
