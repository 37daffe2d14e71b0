// The file writer in both of its ways: unnamed temporaries, and named ones where they cannot be
// had (here /proc hidden, without which an unnamed file could never be given a name).
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace
