// mprintf: the markup codes, line ends, long texts, and the stop without memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/memory_backend.h"
#include "tests/support/scratch_dir.h"
#include "textout/textout.h"

namespace {

int callvmprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int count = vmprintf(fmt, args);
    va_end(args);
    return count;
}

// On a pipe the console may pad a cursor move with blanks; those are its own business.
std::string withoutblanks(const std::string& bytes) {
    std::string kept;
    for (char c : bytes)
        if (c != ' ') kept += c;
    return kept;
}

int attribute() {
    text_info info;
    gettextinfo(&info);
    return info.attribute;
}

// Console output on a pipe: the recorded bytes are the text alone. Every case starts in
// magenta on green at column 10, row 5.
class MprintfTest : public testing::Test {
  protected:
    void SetUp() override {
        textattr(kStartAttribute);
        gotoxy(10, 5);
        machine.textoutput.clear();
    }

    static constexpr int kStartAttribute = 0x25;
    platform::MemoryBackend machine;
};

struct MarkupCase {
    const char* text;
    const char* printed;
    int count;
    int attribute;
    int x, y;  // cursor afterwards
};

TEST_F(MprintfTest, MarkupCodes) {
    const MarkupCase cases[] = {
        {"^m0101^cf1", "", 0, 0x1F, 1, 1},
        {"^M0101^CF1", "", 0, 0x1F, 1, 1},
        {"^cf1Hi", "Hi", 2, 0x1F, 12, 5},
        {"^m25..", "", 0, 0x25, 25, 5},
        {"^m..07", "", 0, 0x25, 10, 7},
        {"x^m0203y", "xy", 2, 0x25, 3, 3},
        // Pairs read like atoi: blanks and a sign, then digits up to the first non-digit.
        {"^m 3 2", "", 0, 0x25, 3, 2},
        {"^m+4..", "", 0, 0x25, 4, 5},
        {"^m3x..", "", 0, 0x25, 3, 5},
        {"^mx5..", "", 0, 0x25, 10, 5},  // column 0: outside the window, cursor stays
        {"^m-1..", "", 0, 0x25, 10, 5},
        // Colours: '.' keeps a half, an invalid background cancels the code.
        {"^c..", "", 0, 0x25, 10, 5},
        {"^c.0", "", 0, 0x05, 10, 5},
        {"^c4.", "", 0, 0x24, 10, 5},
        {"^c08", "", 0, 0x80, 10, 5},
        {"^cFf", "", 0, 0xFF, 10, 5},
        {"^c1z", "", 0, 0x25, 10, 5},
        {"^cz1", "", 0, 0x15, 10, 5},  // undefined foreground: the current one stays
        {"^ce1^czz^c.3", "", 0, 0x3E, 10, 5},
        // Not codes.
        {"^x", "^x", 2, 0x25, 12, 5},
        {"^", "^", 1, 0x25, 11, 5},
        {"^^cf1", "^", 1, 0x1F, 11, 5},
        {"a^", "a^", 2, 0x25, 12, 5},
        // Codes cut short by the end of the text are printed as they are.
        {"^c", "^c", 2, 0x25, 12, 5},
        {"ab^c1", "ab^c1", 5, 0x25, 15, 5},
        {"^m12", "^m12", 4, 0x25, 14, 5},
        {"^m123", "^m123", 5, 0x25, 15, 5},
        // The buffer still holds the previous text past the terminating NUL: none of it may
        // be read as the rest of a code.
        {"^m1299", "", 0, 0x25, 10, 5},
        {"^m1", "^m1", 3, 0x25, 13, 5},
        {"^c4.QQ", "QQ", 2, 0x24, 12, 5},
        {"^c4", "^c4", 3, 0x25, 13, 5},
    };
    for (const MarkupCase& c : cases) {
        SetUp();
        EXPECT_EQ(mprintf("%s", c.text), c.count) << c.text;
        EXPECT_EQ(withoutblanks(machine.textoutput), c.printed) << c.text;
        EXPECT_EQ(attribute(), c.attribute) << c.text;
        EXPECT_EQ(wherex(), c.x) << c.text;
        EXPECT_EQ(wherey(), c.y) << c.text;
    }
}

TEST_F(MprintfTest, NewlineIsWrittenAsCarriageReturnAndLineFeed) {
    EXPECT_EQ(mprintf("a\nb"), 3);
    EXPECT_EQ(machine.textoutput, "a\r\nb");
    EXPECT_EQ(wherey(), 6);
    EXPECT_EQ(mprintf("\n\n"), 2);
    EXPECT_EQ(machine.textoutput, "a\r\nb\r\n\r\n");
}

TEST_F(MprintfTest, FormatsOnceWithTheCallersConversions) {
    EXPECT_EQ(callvmprintf("%s", "50%"), 3);
    EXPECT_EQ(machine.textoutput, "50%");
    machine.textoutput.clear();

    EXPECT_EQ(mprintf("%1.2f %s%d%%", 3.14159, "x", 7), 8);
    EXPECT_EQ(machine.textoutput, "3.14 x7%");
    machine.textoutput.clear();

    // Codes produced by the formatting are codes all the same.
    EXPECT_EQ(callvmprintf("%s%s", "^cE1", "ok"), 2);
    EXPECT_EQ(machine.textoutput, "ok");
    EXPECT_EQ(attribute(), 0x1E);
}

TEST_F(MprintfTest, LongTextIsCutAtTheBuffer) {
    const std::string longtext(3000, 'x');
    EXPECT_EQ(mprintf("%s", longtext.c_str()), 2560);
    EXPECT_EQ(machine.textoutput, std::string(2560, 'x'));
    machine.textoutput.clear();
    EXPECT_EQ(callvmprintf("%s", longtext.c_str()), 2560);
    EXPECT_EQ(machine.textoutput.size(), 2560u);
    machine.textoutput.clear();

    // A code split by the cut is printed as text.
    const std::string split = std::string(2558, 'y') + "^cf1";
    EXPECT_EQ(mprintf("%s", split.c_str()), 2560);
    EXPECT_EQ(machine.textoutput, std::string(2558, 'y') + "^c");
    EXPECT_EQ(attribute(), kStartAttribute);
}

TEST(Hexdigit, GivesTheDigitCharacter) {
    const char expected[] = "0123456789ABCDEF";
    for (int v = 0; v < 16; ++v) EXPECT_EQ(hexdigit(v), expected[v]) << v;
}

// The console text goes to a file as well, so that it outlives the stopped child.
class CopyingMachine : public platform::MemoryBackend {
  public:
    explicit CopyingMachine(int fd) : fd_(fd) {}
    void textwrite(std::string_view bytes) override {
        MemoryBackend::textwrite(bytes);
        if (::write(fd_, bytes.data(), bytes.size()) < 0) std::abort();
    }

  private:
    int fd_;
};

TEST(MprintfDeathTest, ColourCodeWithoutMemoryStopsTheProgram) {
    const ScratchDir dir("quor-mprintf");
    const int fd = open((dir / "terminal").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EXIT(
        {
            CopyingMachine machine(fd);
            failnothrowallocations(true);
            mprintf("ab^cf1cd");
        },
        testing::ExitedWithCode(3), testing::Eq("Abnormal program termination\r\n"));
    std::string copied(200, '\0');
    copied.resize(static_cast<std::size_t>(pread(fd, copied.data(), copied.size(), 0)));
    close(fd);
    EXPECT_EQ(copied, "ab\a\nOut of memory in mprintf()!\n");
}

}  // namespace
