// Range files: the names tried, loading, refused files, and saves that never lose data.
#include <fcntl.h>
#include <fenv.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/mousedriver.h"
#include "platform/png.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/child_process.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/view_candidates.h"
#include "viewer/rangefile.h"
#include "viewer/title.h"
#include "viewer/view.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::string;

// The built-in view as a range file.
const Bytes kDefaultFile(
    "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\xBF"
    "\x00\x98\x99\x99\x99\x99\x99\x99\xFF\x3F"
    "\x00\xD0\xCC\xCC\xCC\xCC\xCC\x8C\x00\x40"
    "\x00\x98\x99\x99\x99\x99\x99\x99\xFF\xBF"
    "\x00\x00\x00\x40",
    44);

Bytes readfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writefile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Written by hand: -0.75, 0.1 and pi as the extended values nearest to them, -2^-100, and
// the zoom level 12.5.
Bytes handmade() {
    return readfile(fs::path(QUOR_SOURCE_DIR) / "tests/fixtures/rangefile_handmade.qrg");
}

Bytes record(const ViewRecord& r) {
    const ViewBytes b = encodeview(r);
    return Bytes(b.begin(), b.end());
}

// The view's five fields as a range file holds them.
Bytes viewbytes() {
    return record(currentview());
}

// A file of the default view whose zoom level marks it, to tell which file was loaded.
Bytes markedfile(float mark) {
    return record({defaultrange, mark});
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test runs in a fresh directory that is both the program's and the current one, as
// after start-up, on the memory double in 640x480 graphics (which text mode ignores).
class RangeFileTest : public testing::Test {
  protected:
    void SetUp() override {
        resetviewstate();
        resetconsole();
        startdir = platform::currentdir();
        progdir = dir.string();
        ASSERT_TRUE(platform::changedir(progdir));
    }

    void TearDown() override { platform::changedir(startdir); }

    // loadrange as quor ARGUMENT; the status of an exit, or -1 when it returned.
    int load(const std::string& argument) {
        std::string copy = argument;
        char program[] = "quor";
        char* argv[] = {program, copy.data(), nullptr};
        try {
            loadrange(argv);
        } catch (const platform::ProgramExit& exit) {
            return exit.status;
        }
        return -1;
    }

    platform::MemoryBackend machine;
    const ScratchDir scratch{"quor-rangefile"};
    const fs::path& dir = scratch.path();
};

TEST_F(RangeFileTest, TheDefaultViewSavesAsItsKnownBytes) {
    std::string reason;
    EXPECT_EQ(writerangefile(&reason), 1);
    EXPECT_EQ(readfile(dir / "QUOR0001.QRG"), kDefaultFile);
}

TEST_F(RangeFileTest, AHandmadeFileLoadsIntoExactlyItsValuesAndSavesBackUnchanged) {
    writefile(dir / "QUOR0007.QRG", handmade());
    EXPECT_EQ(load("7"), -1);
    EXPECT_EQ(viewbytes(), handmade());
    EXPECT_EQ(view.xmin, Real(-0.75));
    EXPECT_EQ(view.ymax, Real(1) / 10);                              // the nearest to 0.1
    EXPECT_EQ(view.xmax, realfrombits(0x4000, 0xC90FDAA22168C235));  // the nearest to pi
    EXPECT_EQ(view.ymin, Real(-std::ldexp(1.0, -100)));
    EXPECT_EQ(zoom, 12.5f);
    EXPECT_EQ(machine.textoutput, "");  // nothing is shown

    std::string reason;
    EXPECT_EQ(writerangefile(&reason), 1);
    EXPECT_EQ(readfile(dir / "QUOR0001.QRG"), handmade());
}

TEST_F(RangeFileTest, ALongerFileGivesItsFirst44Bytes) {
    writefile(dir / "LONG.QRG", handmade() + "and more after the record");
    EXPECT_EQ(load("LONG"), -1);
    EXPECT_EQ(viewbytes(), handmade());
}

// The Part's six names, in their order, each once: a name without a directory is one in the
// directory for views, where the viewer runs; then the name as typed from the start directory.
TEST_F(RangeFileTest, CandidateNamesInTheirOrder) {
    progdir = "/opt/fract";
    const std::string started = startdir;  // where TearDown goes back to
    startdir = "/home/user";
    // With .QRG, in the directory for views, one past what the system takes.
    const std::string longest(PATH_MAX - 4 - progdir.size() - 1, 'a');
    struct Case {
        std::string argument;
        std::vector<ViewCandidate> names;
    };
    const std::string v = "/opt/fract/";
    const Case cases[] = {
        {"23",
         {{v + "23", "23", true},
          {v + "23.QRG", "23.QRG"},
          {v + "QUOR0023.QRG", "QUOR0023.QRG"},
          {"/home/user/23", "23", true}}},
        {"view.qrg",
         {{v + "view.qrg", "view.qrg", true},
          {v + "view.qrg.QRG", "view.qrg.QRG"},
          {v + "QUOR0000.QRG", "QUOR0000.QRG"},
          {"/home/user/view.qrg", "view.qrg", true}}},
        {"/data/v",
         {{"/data/v", "/data/v", true},
          {"/data/v.QRG", "/data/v.QRG"},
          {v + "/data/v", v + "/data/v"},
          {v + "/data/v.QRG", v + "/data/v.QRG"},
          {v + "QUOR0000.QRG", "QUOR0000.QRG"}}},
        // Only what the system takes is tried, never a shortened name.
        {longest,
         {{v + longest, longest, true},
          {v + "QUOR0000.QRG", "QUOR0000.QRG"},
          {"/home/user/" + longest, longest, true}}},
        {std::string(PATH_MAX, '9'), {{v + "QUOR-001.QRG", "QUOR-001.QRG"}}},
    };
    for (const Case& c : cases) {
        // Not the names in full when they differ: some are thousands of characters long.
        const std::vector<ViewCandidate> names = rangecandidates(c.argument.c_str());
        EXPECT_TRUE(names == c.names) << c.argument.substr(0, 40);
    }
    startdir = started;
}

// The third name carries the argument's number as the PC's 16-bit integer.
TEST_F(RangeFileTest, TheNumberOfAnArgument) {
    progdir = "/opt/fract";
    const std::pair<const char*, const char*> cases[] = {
        {"23", "QUOR0023.QRG"},         {"7", "QUOR0007.QRG"},       {"-5", "QUOR-005.QRG"},
        {"70000", "QUOR4464.QRG"},      {"FOO", "QUOR0000.QRG"},     {"", "QUOR0000.QRG"},
        {" \t+12abc", "QUOR0012.QRG"},  {"12 34", "QUOR0012.QRG"},   {"- 5", "QUOR0000.QRG"},
        {"32767", "QUOR32767.QRG"},     {"32768", "QUOR-32768.QRG"}, {"65535", "QUOR-001.QRG"},
        {"4294967301", "QUOR0005.QRG"},  // 2^32 + 5: the 32-bit sum wraps
        {"-70000", "QUOR-4464.QRG"},    {"1x", "QUOR0001.QRG"},
    };
    for (const auto& [argument, name] : cases) {
        EXPECT_EQ(rangecandidates(argument).at(2).name, "/opt/fract/" + std::string(name))
            << '"' << argument << '"';
    }
}

// Which file an argument finds. Each file's zoom level marks it; 0 means none is found.
TEST_F(RangeFileTest, TheFileAnArgumentFinds) {
    const fs::path elsewhere = dir / "elsewhere";
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the program's directory
        std::string argument;
        float found;  // the mark (1-based index into files), 0 for none
    };
    const Case cases[] = {
        {"a number, by the fifth candidate", {"QUOR0023.QRG"}, "23", 1},
        {"the argument as it stands comes first", {"QUOR0023.QRG", "23"}, "23", 2},
        {"a name without its extension", {"VIEW.QRG"}, "VIEW", 1},
        {"names keep their capitals", {"VIEW.QRG"}, "view", 0},
        {"a full path", {"elsewhere/VIEW.QRG"}, (elsewhere / "VIEW.QRG").string(), 1},
        {"only the program's directory is searched", {"elsewhere/VIEW.QRG"}, "VIEW.QRG", 0},
        {"no digits give 0", {"QUOR0000.QRG"}, "FOO", 1},
        {"a negative number", {"QUOR-005.QRG"}, "-5", 1},
        {"the low 16 bits", {"QUOR4464.QRG"}, "70000", 1},
        {"/x is a file name", {"x"}, "/x", 1},
        {"a directory is passed over", {"23/", "QUOR0023.QRG"}, "23", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetviewstate();
        progdir = dir.string();
        machine.textoutput.clear();
        fs::create_directories(elsewhere);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            if (c.files[i].back() == '/') {
                fs::create_directories(dir / c.files[i]);
            } else {
                writefile(dir / c.files[i], markedfile(static_cast<float>(i + 1)));
            }
        }
        EXPECT_EQ(load(c.argument), -1);
        if (c.found > 0) {
            EXPECT_EQ(zoom, c.found);
            EXPECT_EQ(machine.textoutput, "");
        } else {
            EXPECT_EQ(viewbytes(), kDefaultFile);
            EXPECT_NE(machine.textoutput.find("Could not find '" + c.argument + "'"),
                      std::string::npos);
        }
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
}

// After the candidates, the name as typed from the directory the program was started from:
// what a shell completes or a relative path means. Never before a candidate, and never with
// .QRG added or as a number.
TEST_F(RangeFileTest, AfterTheCandidatesTheNameAsTypedFromTheStartDirectory) {
    const fs::path start = dir / "start";
    struct Case {
        const char* what;
        std::vector<std::string> files;  // "v:" in the directory for views, "s:" in the start one
        std::string argument;
        float found;  // the mark (1-based index into files), 0 for none
    };
    const Case cases[] = {
        {"a name with a space", {"s:seahorse valley.QRG"}, "seahorse valley.QRG", 1},
        {"a relative path", {"s:views/deep.QRG"}, "./views/deep.QRG", 1},
        {"a path up and down", {"s:deep.QRG"}, "../start/deep.QRG", 1},
        {"the directory for views first", {"s:VIEW.QRG", "v:VIEW.QRG"}, "VIEW.QRG", 2},
        {"the numbered view first", {"s:23", "v:QUOR0023.QRG"}, "23", 2},
        {"no extension added", {"s:VIEW.QRG"}, "VIEW", 0},
        {"no number read", {"s:QUOR0023.QRG"}, "23", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetviewstate();
        progdir = dir.string();
        startdir = start.string();
        machine.textoutput.clear();
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            const fs::path file = (c.files[i][0] == 's' ? start : dir) / c.files[i].substr(2);
            fs::create_directories(file.parent_path());
            writefile(file, markedfile(static_cast<float>(i + 1)));
        }
        EXPECT_EQ(load(c.argument), -1);
        if (c.found > 0) {
            EXPECT_EQ(zoom, c.found);
            EXPECT_EQ(machine.textoutput, "");
        } else {
            EXPECT_EQ(viewbytes(), kDefaultFile);
            EXPECT_NE(machine.textoutput.find("Could not find '" + c.argument + "'"),
                      std::string::npos);
        }
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }

    // A file there that holds no view is named as typed.
    resetviewstate();
    progdir = dir.string();
    startdir = start.string();
    machine.textoutput.clear();
    fs::create_directories(start);
    writefile(start / "short.QRG", Bytes(10, 0));
    EXPECT_EQ(load("short.QRG"), -1);
    EXPECT_NE(machine.textoutput.find("File error: 'short.QRG' is not a valid range file"),
              std::string::npos)
        << machine.textoutput;
    startdir = platform::currentdir();
}

// Paths as long as Linux allows load by their full name, and so do their numbered views.
TEST_F(RangeFileTest, LongPathsLoad) {
    for (const std::size_t length : {200u, 1000u}) {
        SCOPED_TRACE(length);
        // Directories of up to 200 characters down to the length asked for.
        fs::path deep = dir;
        const std::size_t file = std::string("/VIEW.QRG").size();
        while (deep.string().size() + file < length) {
            const std::size_t left = length - file - deep.string().size() - 1;
            deep /= std::string(std::min<std::size_t>(left, 200), 'd');
        }
        fs::create_directories(deep);
        const fs::path view = deep / "VIEW.QRG";
        ASSERT_EQ(view.string().size(), length);
        writefile(view, markedfile(7));
        resetviewstate();
        EXPECT_EQ(load(view.string()), -1);
        EXPECT_EQ(zoom, 7.0f);
        EXPECT_EQ(machine.textoutput, "");

        // The program's directory that deep: the sixth candidate.
        writefile(deep / "QUOR0005.QRG", markedfile(5));
        resetviewstate();
        progdir = deep.string();
        EXPECT_EQ(load("5"), -1);
        EXPECT_EQ(zoom, 5.0f);
        progdir = dir.string();
        fs::remove_all(dir / "d");
        fs::remove_all(dir / std::string(200, 'd'));
    }
}

// A FIFO opens only once something writes to it, and a terminal's read waits for a key: none
// may hold up the start or a save. A name that is no regular file is passed over, as a
// directory is, unless it is the very name typed, which is refused; F2 takes the next number.
TEST_F(RangeFileTest, FifosAndDevicesNeverHoldUpALoadOrASave) {
    alarm(60);  // a load or a save that waits ends the test rather than hanging it
    const std::string refused =
        "\a\r\nFile error: 'NAME' is not a valid range file\r\n"
        "Using default ranges and magnification:\r\n"
        "  X-Min = -1.00         Y-Min = -1.20i\r\n"
        "  X-Max = 2.20          Y-Max = 1.20i\r\n"
        "  Zoom  = 1X\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> fifos;
        std::string argument;
        float found;    // the mark of QUOR0023.QRG when it is loaded, 0 for none
        bool notfound;  // "Could not find", else the refusal of the name typed
    };
    const Case cases[] = {
        {"a FIFO under the second name is passed over", {"23.QRG"}, "23", 1, false},
        {"a FIFO under the fourth name is passed over", {"23", "23.QRG"}, "23", 0, false},
        {"a FIFO at the fifth name is passed over", {"QUOR0001.QRG"}, "1", 0, true},
        {"the name typed is a FIFO", {"pipe"}, "pipe", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        for (const std::string& fifo : c.fifos) ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0644), 0);
        writefile(dir / "QUOR0023.QRG", markedfile(1));
        resetviewstate();
        progdir = dir.string();
        machine.textoutput.clear();
        EXPECT_EQ(load(c.argument), -1);
        if (c.found > 0) {
            EXPECT_EQ(zoom, c.found);
            EXPECT_EQ(machine.textoutput, "");
        } else if (c.notfound) {
            EXPECT_EQ(viewbytes(), kDefaultFile);
            EXPECT_NE(machine.textoutput.find("Could not find '" + c.argument + "'"),
                      std::string::npos)
                << machine.textoutput;
        } else {
            EXPECT_EQ(viewbytes(), kDefaultFile);
            std::string want = refused;
            want.replace(want.find("NAME"), 4, c.argument);
            EXPECT_EQ(machine.textoutput, want);
        }
    }
    // Devices named as they are typed: refused, not read.
    for (const char* device : {"/dev/zero", "/dev/tty", "/dev/null"}) {
        if (access(device, F_OK) != 0) continue;
        resetviewstate();
        machine.textoutput.clear();
        EXPECT_EQ(load(device), -1) << device;
        EXPECT_NE(machine.textoutput.find(std::string("'") + device + "' is not a valid"),
                  std::string::npos)
            << machine.textoutput;
    }

    // A FIFO holds its number: F2 neither waits on it nor writes over it.
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    ASSERT_EQ(mkfifo((dir / "QUOR0001.QRG").c_str(), 0644), 0);
    resetviewstate();
    progdir = dir.string();
    std::string reason;
    EXPECT_EQ(writerangefile(&reason), 2) << reason;
    EXPECT_TRUE(fs::is_fifo(dir / "QUOR0001.QRG"));
    EXPECT_EQ(readfile(dir / "QUOR0002.QRG"), kDefaultFile);
    alarm(0);
}

// A name in a message is the name as typed: a ^ in it is no markup code, and its control
// characters are shown, not sent to the terminal. The message's own codes still work.
TEST_F(RangeFileTest, NamesInMessagesAreShownAsTyped) {
    struct Case {
        std::string argument;
        std::string shown;
    };
    const Case cases[] = {
        {"a^m0000b", "a^m0000b"},
        {"^cf1blue", "^cf1blue"},
        {"red\x1b[31mx", "red^[[31mx"},
        {"bell\a back\b cr\r nl\n tab\t del\x7f", "bell^G back^H cr^M nl^J tab^I del^?"},
        // UTF-8 as typed; C1 controls, and what turns text around or breaks its line, as \u.
        {"caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x8C\x80", "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x8C\x80"},
        {"csi\xC2\x9B"
         "31m nel\xC2\x85 \xC2\xA0nbsp",
         "csi\\u009B31m nel\\u0085 \xC2\xA0nbsp"},
        {"rlo\xE2\x80\xAEtxt.exe ls\xE2\x80\xA8", "rlo\\u202Etxt.exe ls\\u2028"},
        // Bytes that are no UTF-8, each as \x: Latin-1, a lone C1 byte, a cut sequence, an
        // overlong form, a surrogate, past U+10FFFF.
        {"caf\xE9 \x9B \xE2\x82", "caf\\xE9 \\x9B \\xE2\\x82"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80",
         "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
    };
    machine.terminal = true;  // cursor moves as escape sequences, the only ones in the text
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        resetviewstate();
        resetconsole();
        machine.textoutput.clear();
        EXPECT_EQ(load(c.argument), -1);
        const std::string& out = machine.textoutput;
        EXPECT_NE(out.find("Could not find '" + c.shown + "'\r\n"), std::string::npos) << out;
        // Nothing of the name reaches the terminal as a control character.
        const std::string line = out.substr(0, out.find("Using"));
        for (const char bad : {'\x1b', '\b', '\x7f', '\t', '\x9b'}) {
            EXPECT_EQ(line.find(bad), std::string::npos) << static_cast<int>(bad);
        }
        EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos);
        // The message's own cursor moves still put Y-Min in column 25.
        EXPECT_NE(out.find("  X-Min = -1.00\x1b[25GY-Min = -1.20i"), std::string::npos) << out;
    }
    // A file refused by its name.
    writefile(dir / "bad\x1b]0;title\x07.QRG", "short");
    resetconsole();
    progdir = dir.string();
    machine.textoutput.clear();
    EXPECT_EQ(load("bad\x1b]0;title\x07"), -1);
    EXPECT_NE(
        machine.textoutput.find("File error: 'bad^[]0;title^G.QRG' is not a valid range file"),
        std::string::npos)
        << machine.textoutput;
}

TEST_F(RangeFileTest, HelpSwitchesEndTheProgramWithTheHelpText) {
    writefile(dir / "QUOR0000.QRG", markedfile(9));  // what any other argument would find
    for (const char* help : {"/?", "-?", "/H", "/h", "-H", "-h", "?"}) {
        machine.textoutput.clear();
        EXPECT_EQ(load(help), 1) << help;
        EXPECT_NE(machine.textoutput.find("Key/Mouse Operation"), std::string::npos) << help;
    }
    // --help is the program's option; after "--" it reaches here as a file name.
    for (const char* other :
         {"/x", "-?x", "??", "/HELP", "--HELP", "-help", " /h", "h", "--help"}) {
        resetviewstate();
        progdir = dir.string();
        EXPECT_EQ(load(other), -1) << other;
        EXPECT_EQ(zoom, 9.0f) << other;
    }
}

// Started from a menu or a file manager no terminal shows the message: the title does, with
// the name, until the first view command; the name of a view found is the title's.
TEST_F(RangeFileTest, WithoutATerminalTheTitleTellsWhatStartUpCouldNotUse) {
    writefile(dir / "short.QRG", Bytes(10, 0));
    writefile(dir / "QUOR0007.QRG", kDefaultFile);
    const struct {
        bool terminal;
        const char* argument;
        std::string title;
    } cases[] = {
        {false, "FOO", "could not find FOO | built-in view | 1X - QUOR"},
        {false, "short.QRG", "short.QRG is not a valid range file | built-in view | 1X - QUOR"},
        {false, "esc\x1b", "could not find esc^[ | built-in view | 1X - QUOR"},
        {false, "caf\xC3\xA9 \xE6\x97\xA5",
         "could not find caf\xC3\xA9 \xE6\x97\xA5 | built-in view | 1X - QUOR"},
        {true, "FOO", "built-in view | 1X - QUOR"},
        {true, "short.QRG", "built-in view | 1X - QUOR"},
        {false, "7", "QUOR0007.QRG | 1X - QUOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        resetviewstate();
        progdir = dir.string();
        machine.terminal = c.terminal;
        EXPECT_EQ(load(c.argument), -1);
        EXPECT_EQ(windowtitletext(), c.title);
    }
}

TEST_F(RangeFileTest, NotFoundShowsTheDefaultsAndDiscardsTheWaitingKeys) {
    writefile(dir / "QUOR0001.QRG", markedfile(9));
    machine.typetext('a');
    machine.typetext(0);  // a function key: 0 and its scan code
    machine.typetext(60);
    EXPECT_EQ(load("NOWHERE"), -1);
    EXPECT_EQ(viewbytes(), kDefaultFile);
    EXPECT_EQ(machine.textoutput,
              "\a\r\nFile error: Could not find 'NOWHERE'\r\n"
              "Using default ranges and magnification:\r\n"
              "  X-Min = -1.00         Y-Min = -1.20i\r\n"
              "  X-Max = 2.20          Y-Max = 1.20i\r\n"
              "  Zoom  = 1X\r\n");
    EXPECT_FALSE(machine.textkeysread);  // the terminal has its own modes back
    EXPECT_FALSE(kbhit());
}

// What quor-render writes, a PNG that carries its view, loads that view under any of the names
// tried, bit for bit; a PNG without a usable view is refused like any other file.
TEST_F(RangeFileTest, PicturesThatCarryAViewLoadIt) {
    ViewRecord carried{};
    std::string error;
    const Bytes bytes = handmade();
    ASSERT_TRUE(decodeview(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                           carried, error))
        << error;
    auto picture = [](const fs::path& path, const std::string& keyword, const std::string& text) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        platform::PngRowWriter writer(file, 2, 1, keyword, text);
        const std::uint8_t row[2] = {1, 14};
        EXPECT_TRUE(writer.writerow(row) && writer.finish());
        std::fclose(file);
    };
    const std::pair<const char*, const char*> named[] = {
        {"view.png", "view.png"},  // as typed
        {"VIEW.QRG", "VIEW"},      // with the extension added
        {"QUOR0009.QRG", "9"},     // by its number
    };
    for (const auto& [file, argument] : named) {
        SCOPED_TRACE(argument);
        picture(dir / file, kViewKeyword, viewtohex(carried));
        resetviewstate();
        progdir = dir.string();
        machine.textoutput.clear();
        EXPECT_EQ(load(argument), -1);
        EXPECT_EQ(viewbytes(), bytes);
        EXPECT_EQ(machine.textoutput, "");
    }

    Bytes nan = bytes;
    nan[18] = '\xff';  // the top edge's exponent all ones: an infinity or a NaN
    nan[19] = '\x7f';
    std::string nanhex;
    for (const char b : nan) {
        nanhex += "0123456789abcdef"[(b >> 4) & 15];
        nanhex += "0123456789abcdef"[b & 15];
    }
    const std::tuple<const char*, std::string, std::string> unusable[] = {
        {"another program's picture", "Comment", "hello"},
        {"a view that is no hexadecimal", kViewKeyword, std::string(88, 'z')},
        {"an infinite edge", kViewKeyword, nanhex},
    };
    for (const auto& [what, keyword, text] : unusable) {
        SCOPED_TRACE(what);
        picture(dir / "other.png", keyword, text);
        resetviewstate();
        progdir = dir.string();
        machine.textoutput.clear();
        EXPECT_EQ(load("other.png"), -1);
        EXPECT_EQ(viewbytes(), kDefaultFile);
        EXPECT_EQ(machine.textoutput.rfind(
                      "\a\r\nFile error: 'other.png' is not a valid range file\r\n", 0),
                  0u)
            << machine.textoutput;
    }
}

// Files that open but cannot be used: the view keeps its defaults and the user is told, in
// the words of the not-found message, which file was refused. The checks run with the
// program's floating-point traps on: judging a signalling NaN must not stop the program.
TEST_F(RangeFileTest, AnUnusableFileLeavesTheDefaultView) {
    const Bytes good = handmade();
    auto with = [&](std::size_t offset, const Bytes& bytes) {
        Bytes b = good;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    auto edge = [](Real v) {
        unsigned char b[kExtendedSize];
        extendedtobytes(v, b);
        return Bytes(reinterpret_cast<const char*>(b), kExtendedSize);
    };
    const Bytes infinity("\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x7F", 10);
    const Bytes quietnan("\x00\x00\x00\x00\x00\x00\x00\xC0\xFF\xFF", 10);
    const Bytes signallingnan("\x01\x00\x00\x00\x00\x00\x00\x80\xFF\x7F", 10);
    const Bytes unnormal("\x00\x00\x00\x00\x00\x00\x00\x40\xFF\x3F", 10);  // no integer bit
    struct Case {
        const char* what;
        Bytes file;
        bool usable;
    };
    const Case cases[] = {
        {"empty", "", false},
        {"one byte short", good.substr(0, 43), false},
        {"only the edges", good.substr(0, 40), false},
        {"an infinite xmin", with(0, infinity), false},
        {"a NaN ymax", with(10, quietnan), false},
        {"a signalling NaN xmax", with(20, signallingnan), false},
        {"an unnormal ymin", with(30, unnormal), false},
        {"an infinite zoom", with(40, Bytes("\x00\x00\x80\x7F", 4)), false},
        {"a signalling NaN zoom", with(40, Bytes("\x01\x00\x80\x7F", 4)), false},
        {"an edge beyond 1e300", with(0, edge(-1.0000001e300)), false},
        {"an edge of 1e4000", with(20, edge(realfrombits(0x73E6, 0xD1BA8323FE558C61))), false},
        {"edges of exactly 1e300", with(0, edge(-kLargestEdge) + edge(kLargestEdge)), true},
        {"a denormal edge", with(30, edge(realfrombits(0, std::uint64_t{1} << 45))),
         true},  // 2^-16400
        {"a negative zoom", with(40, Bytes("\x00\x00\x80\xBF", 4)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetviewstate();
        resetconsole();
        progdir = dir.string();
        machine.textoutput.clear();
        writefile(dir / "QUOR0001.QRG", c.file);
        feclearexcept(FE_ALL_EXCEPT);
        platform::enablefputraps();
        EXPECT_EQ(load("1"), -1);
        fedisableexcept(FE_ALL_EXCEPT);
        if (c.usable) {
            EXPECT_EQ(viewbytes(), c.file);
            EXPECT_EQ(machine.textoutput, "");
        } else {
            EXPECT_EQ(viewbytes(), kDefaultFile);
            EXPECT_EQ(machine.textoutput,
                      "\a\r\nFile error: 'QUOR0001.QRG' is not a valid range file\r\n"
                      "Using default ranges and magnification:\r\n"
                      "  X-Min = -1.00         Y-Min = -1.20i\r\n"
                      "  X-Max = 2.20          Y-Max = 1.20i\r\n"
                      "  Zoom  = 1X\r\n");
        }
    }
}

TEST_F(RangeFileTest, SavingFillsTheLowestGap) {
    writefile(dir / "QUOR0001.QRG", "one");
    writefile(dir / "QUOR0003.QRG", "three");
    zoom = 5.5f;
    std::string reason;
    EXPECT_EQ(writerangefile(&reason), 2);
    EXPECT_EQ(writerangefile(&reason), 4);
    EXPECT_EQ(readfile(dir / "QUOR0002.QRG"), markedfile(5.5f));
    EXPECT_EQ(readfile(dir / "QUOR0004.QRG"), markedfile(5.5f));
    EXPECT_EQ(readfile(dir / "QUOR0001.QRG"), "one");
    EXPECT_EQ(readfile(dir / "QUOR0003.QRG"), "three");
}

// Saved with its picture, a view takes the lowest number free for both names: anything that
// has either (a file, a directory, a FIFO, a dangling link) takes the number. F2 alone still
// takes the lowest free .QRG number.
TEST_F(RangeFileTest, WithItsPictureAViewTakesANumberFreeForBothNames) {
    writefile(dir / "QUOR0001.QRG", "one");
    writefile(dir / "QUOR0002.png", "a picture of another view");
    fs::create_directory(dir / "QUOR0003.png");
    ASSERT_EQ(mkfifo((dir / "QUOR0004.png").c_str(), 0600), 0);
    fs::create_symlink(dir / "gone", dir / "QUOR0005.png");
    std::string reason;
    EXPECT_EQ(writerangefile(&reason, true), 6) << reason;
    EXPECT_EQ(writerangefile(&reason), 2) << reason;
    EXPECT_EQ(writerangefile(&reason, true), 7) << reason;
    EXPECT_EQ(writerangefile(&reason), 3) << reason;
    EXPECT_EQ(readfile(dir / "QUOR0006.QRG"), kDefaultFile);
    EXPECT_EQ(readfile(dir / "QUOR0002.png"), "a picture of another view");
    EXPECT_EQ(listing(dir),
              (std::vector<std::string>{"QUOR0001.QRG", "QUOR0002.QRG", "QUOR0002.png",
                                        "QUOR0003.QRG", "QUOR0003.png", "QUOR0004.png",
                                        "QUOR0005.png", "QUOR0006.QRG", "QUOR0007.QRG"}));
}

// A name that exists but cannot be read counts as free, yet what is there is never replaced:
// here a link to a file that is not there, which a plain "wb" open would create.
TEST_F(RangeFileTest, SavingNeverWritesThroughANameThatExists) {
    fs::create_symlink(dir / "target", dir / "QUOR0001.QRG");
    std::string reason;
    EXPECT_EQ(writerangefile(&reason), 2);
    EXPECT_FALSE(fs::exists(dir / "target"));
    EXPECT_TRUE(fs::is_symlink(dir / "QUOR0001.QRG"));
    EXPECT_EQ(readfile(dir / "QUOR0002.QRG"), kDefaultFile);
}

// In graphics mode, as F2 calls it: a failed save says why in the status strip.
TEST_F(RangeFileTest, WhenAllNumbersAreTakenTheStatusStripSaysSo) {
    for (int n = 1; n <= 9999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "QUOR%04d.QRG", n);
        close(open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644));
    }
    startmouse();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    mouse().setmode(2);
    mouse().show();
    lastclickx = 10;
    lastclicky = 20;
    writefile(dir / "QUOR0001.QRG", "kept");

    saverange();
    EXPECT_EQ(machine.lasttext, "View not saved: all numbers from 0001 to 9999 are taken");
    EXPECT_EQ(lastclickx, -1);
    EXPECT_EQ(lastclicky, -1);
    EXPECT_EQ(viewbytes(), kDefaultFile);
    EXPECT_EQ(listing(dir).size(), 9999u);
    EXPECT_EQ(readfile(dir / "QUOR0001.QRG"), "kept");
    EXPECT_TRUE(platform::pointerstate().visible);
    int bottomstrip = 0;
    for (int x = 0; x < 640; ++x)
        for (int y = 470; y < 480; ++y) bottomstrip += platform::screen().at(x, y) != 0;
    EXPECT_GT(bottomstrip, 0);

    // A successful save draws nothing and leaves the readout position alone.
    fs::remove(dir / "QUOR0500.QRG");
    lastclickx = 10;
    lastclicky = 20;
    saverange();
    EXPECT_EQ(readfile(dir / "QUOR0500.QRG"), kDefaultFile);
    EXPECT_EQ(lastclickx, 10);
    closegraph();
    stopmouse();
}

// Runs a save in a child process after prepare(dir) has made the directory hard to write,
// and reports the reason, what the directory then holds and whether QUOR0001.QRG (written
// by prepare) is unchanged. "skip: ..." when the machine does not allow the set-up.
std::string savefailsinchild(const fs::path& dir, const std::function<std::string()>& prepare) {
    return inchild([&] {
        std::string report = prepare();
        if (report.empty()) {
            const Bytes before = readfile(dir / "QUOR0001.QRG");
            std::string reason;
            const int number = writerangefile(&reason);
            report = number != 0 ? "saved as " + std::to_string(number) : reason;
            for (const std::string& name : listing(dir)) report += "|" + name;
            report += readfile(dir / "QUOR0001.QRG") == before ? "|kept" : "|changed";
        }
        return report;
    });
}

// A private tmpfs on dir holding QUOR0001.QRG, in the child's own mount namespace so that it
// goes away with the child.
std::string tmpfswithonefile(const fs::path& dir, const char* options) {
    if (!ownmounts()) return "skip: no mount namespace";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options) != 0) return "skip: no tmpfs mount";
    writefile(dir / "QUOR0001.QRG", kDefaultFile);
    return "";
}

TEST_F(RangeFileTest, AFailedSaveLeavesNothingBehindAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<std::string()> prepare;
        std::string report;
    };
    const Case cases[] = {
        {"a read-only file system",
         [&] {
             std::string r = tmpfswithonefile(dir, "size=64k");
             if (r.empty() &&
                 mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
                 r = "skip: no read-only remount";
             return r;
         },
         "Read-only file system|QUOR0001.QRG|kept"},
        {"a full disk",
         [&] {
             // One page, taken by the file already there.
             return tmpfswithonefile(dir, "size=4k");
         },
         "No space left on device|QUOR0001.QRG|kept"},
        {"a directory without write permission",
         [&] {
             writefile(dir / "QUOR0001.QRG", kDefaultFile);
             chmod(dir.c_str(), 0555);
             if (!obeyfilepermissions()) return std::string("skip: cannot give up root's rights");
             return std::string();
         },
         "Permission denied|QUOR0001.QRG|kept"},
        {"a file-size limit below 44 bytes",
         [&] {
             writefile(dir / "QUOR0001.QRG", kDefaultFile);
             const rlimit limit{20, 20};
             setrlimit(RLIMIT_FSIZE, &limit);
             return std::string();
         },
         "File too large|QUOR0001.QRG|kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report = savefailsinchild(dir, c.prepare);
        if (report.rfind("skip:", 0) == 0) {
            std::printf("[  SKIPPED ] %s: %s\n", c.what, report.c_str());
        } else {
            EXPECT_EQ(report, c.report);
        }
        chmod(dir.c_str(), 0700);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    }
}

}  // namespace
