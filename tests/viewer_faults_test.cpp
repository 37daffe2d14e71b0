// Faults inside the program's own process: a signal that ends the program in the middle of
// saving a view must not leave a half-written range file behind. The writes of the save are
// intercepted so that the signal arrives, every time, after part of the file is written.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/system.h"
#include "viewer/rangefile.h"
#include "viewer/view.h"

namespace {

// When set, the next write of a whole range file writes part of it and then sends this
// signal to the process, as a user's kill or a closing terminal might.
volatile int signalmidwrite = 0;

}  // namespace

// Stands in for the C library's write for the code of this test program: every write goes
// through unchanged, except the one the test arms.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    const int signal = signalmidwrite;
    if (signal != 0 && size == 44) {
        signalmidwrite = 0;
        const long partial = syscall(SYS_write, fd, data, size / 2);
        kill(getpid(), signal);
        return static_cast<ssize_t>(partial);
    }
    return static_cast<ssize_t>(syscall(SYS_write, fd, data, size));
}

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& dir) {
    std::string listing;
    for (const auto& entry : fs::directory_iterator(dir)) {
        listing += entry.path().filename().string() + " " +
                   std::to_string(fs::file_size(entry.path())) + "; ";
    }
    return listing;
}

class InterruptedSave : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quor-faults-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_P(InterruptedSave, LeavesNoHalfWrittenFile) {
    const int signal = GetParam();
    std::ofstream(dir / "QUOR0001.QRG", std::ios::binary) << std::string(44, 'x');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::installfatalhandlers();  // the program's: terminal put back, then the signal
        resetviewstate();
        progdir = dir.string();
        signalmidwrite = signal;
        std::string reason;
        writerangefile(&reason);
        _exit(0);  // the signal should have ended it
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the signal " << signal << " did not end the save";
    EXPECT_EQ(WTERMSIG(status), signal);
    // The file there before, and at most a whole new one.
    const std::string listing = contents(dir);
    EXPECT_TRUE(listing == "QUOR0001.QRG 44; " || listing == "QUOR0001.QRG 44; QUOR0002.QRG 44; " ||
                listing == "QUOR0002.QRG 44; QUOR0001.QRG 44; ")
        << listing;
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedSave, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

}  // namespace
