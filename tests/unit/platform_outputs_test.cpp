// The file writer in both of its ways: unnamed temporaries, and named ones where they cannot be
// had (here /proc hidden, without which an unnamed file could never be given a name); and names
// shortened for a message.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/outputs.h"
#include "tests/support/child_process.h"
#include "tests/support/emulation.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string readfile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writefile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in dir, temporaries shown as ".quor*", joined by commas.
std::string listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        names.push_back(name.rfind(".quor", 0) == 0 ? ".quor*" : name);
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

// What the writer does in dir, step by step: the listing while files are written and after each
// is given its name, and what those names then hold.
std::string writerstory(const fs::path& dir) {
    std::string story;
    std::string error;
    // A new file under the first free name, as F2 saves a view.
    writefile(dir / "one", "kept");
    platform::OutputFile saved;
    if (!platform::opennewfile(dir, saved, error)) return "opennewfile: " + error;
    std::fputs("a view", saved.file);
    story += "writing a view: " + listing(dir) + "\n";
    if (platform::claimname(saved, dir / "one", error) != platform::Claim::taken)
        return "a taken name was claimed: " + error;
    if (platform::claimname(saved, dir / "two", error) != platform::Claim::named)
        return "claimname: " + error;
    story += "named: " + listing(dir) + " one=" + readfile(dir / "one") +
             " two=" + readfile(dir / "two") + "\n";

    // Two outputs put in place together, one replacing a file.
    platform::OutputFile picture, counts;
    if (!platform::openoutput(dir / "one", picture, error) ||
        !platform::openoutput(dir / "three", counts, error))
        return "openoutput: " + error;
    std::fputs("a picture", picture.file);
    std::fputs("counts", counts.file);
    story += "writing outputs: " + listing(dir) + "\n";
    const platform::OutputFile* failed = nullptr;
    if (!platform::commitoutputs({&picture, &counts}, &failed, error))
        return "commitoutputs: " + error;
    story += "committed: " + listing(dir) + " one=" + readfile(dir / "one") +
             " three=" + readfile(dir / "three") + "\n";

    // One dropped.
    platform::OutputFile dropped;
    if (!platform::openoutput(dir / "four", dropped, error)) return "openoutput: " + error;
    std::fputs("never", dropped.file);
    platform::discardoutput(dropped);
    story += "discarded: " + listing(dir) + "\n";
    return story;
}

// writerstory in a child process whose /proc is an empty file system of its own, in its own
// mount namespace; "skip: ..." when the machine does not allow that.
std::string withoutproc(const fs::path& dir) {
    return inchild([&] {
        if (!ownmounts() || mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
            return std::string("skip: no mount namespace");
        return writerstory(dir);
    });
}

class OutputsTest : public testing::Test {
  protected:
    const ScratchDir scratch{"quor-outputs"};
    const fs::path& dir = scratch.path();
};

// The same files in the end either way; only the temporaries that show while the files are
// written tell the two apart.
TEST_F(OutputsTest, FilesAreWrittenWholeAndNamedOnlyOnceComplete) {
    auto story = [](const std::string& temporary, const std::string& temporaries) {
        return "writing a view: " + temporary + "one\n" +
               "named: one,two one=kept two=a view\n"
               "writing outputs: " +
               temporaries + "one,two\n" +
               "committed: one,three,two one=a picture three=counts\n"
               "discarded: one,three,two\n";
    };
    EXPECT_EQ(writerstory(dir), story("", ""));

    SKIP_UNDER_EMULATION("mount namespaces are not emulated");
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const std::string named = withoutproc(dir);
    if (named.rfind("skip:", 0) == 0) GTEST_SKIP() << named;
    EXPECT_EQ(named, story(".quor*,", ".quor*,.quor*,"));
}

// A long name loses its middle, counted in characters (a byte that is no UTF-8 is one), never
// cutting one; a name that fits, or that the cut would not make shorter, stays as it is.
TEST(ShortenedName, KeepsBothEndsAndWholeCharacters) {
    const struct {
        std::string name;
        std::size_t most;
        std::string shown;
    } cases[] = {
        {"QUOR0001.QRG", 12, "QUOR0001.QRG"},
        {"QUOR0001.QRG", 11, "QUOR....QRG"},
        {"abcdefghij", 7, "ab...ij"},
        {"abcdefghij", 8, "abc...ij"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xE6\x97\xA5\xE6\x97\xA5", 5, "\xC3\xA9...\xE6\x97\xA5"},
        {"\xFF\xFE\xFD\xFC\xFB\xFA", 5, "\xFF...\xFA"},
        {"abcdef", 0, "a...f"},
        {"abcde", 0, "abcde"},
        {"a", 0, "a"},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " in " + std::to_string(c.most));
        EXPECT_EQ(platform::shortenedname(c.name, c.most), c.shown);
    }
}

}  // namespace
