// Loading a range file from the command line and saving the view under the next free number.
#include "viewer/rangefile.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/viewfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "textout/textout.h"
#include "viewer/exits.h"
#include "viewer/statusstrip.h"
#include "viewer/view.h"

namespace {

constexpr int kHighestNumber = 9999;

bool ishelpswitch(const char* a) {
    return !std::strcmp(a, "/?") || !std::strcmp(a, "-?") || !strcasecmp(a, "/H") ||
           !strcasecmp(a, "-H") || !std::strcmp(a, "?") || !std::strcmp(a, "--help");
}

// The number of a numbered range file: blanks, a sign and the leading digits, accumulated in
// 32 bits of which the low 16 are the PC's integer (70000 gives 4464). No digits give 0.
std::int16_t argumentnumber(const char* a) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    while (std::isspace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::uint32_t value = 0;
    while (std::isdigit(*p)) value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// A PC's keyboard buffer held 15 keys; standard input may be a pipe that never ends (yes |
// quor) or a flood of typing, so the keys thrown away before the wait are counted.
constexpr int kMostDiscarded = 4096;

// The message and the wait of a start without a usable range file: before, the name, after.
// The name is printed outside the markup, so that a ^ in it stays part of it, and with its
// control characters made visible. A closed standard input reads as end of input (-1) and
// ends both the discarding and the wait. The terminal is raw for the wait only.
void reportdefaults(const char* before, const std::string& name, const char* after) {
    mprintf("%s", before);
    cpututf8(platform::visiblename(name));
    mprintf("%s", after);
    mprintf(
        "Using default ranges and magnification:\n"
        "  X-Min = %1.2f^m25..Y-Min = %1.2fi\n"
        "  X-Max = %1.2f^m25..Y-Max = %1.2fi\n"
        "  Zoom  = 1X\n",
        static_cast<double>(defaultrange.xmin), static_cast<double>(defaultrange.ymin),
        static_cast<double>(defaultrange.xmax), static_cast<double>(defaultrange.ymax));
    for (int discarded = 0; discarded < kMostDiscarded && kbhit(); ++discarded) {
        if (getch() < 0) break;
    }
    getch();
    textkeysdone();
}

// A file-size limit must not kill the viewer over a save: the write fails with EFBIG instead.
class FileSizeSignalIgnored {
  public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &saved_, nullptr); }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

  private:
    struct sigaction saved_ {};
};

// Writes the whole record to disk and closes fd. Returns 0, or the errno of the failure.
int writeandclose(int fd, const RangeBytes& record) {
    int error = 0;
    const unsigned char* data = record.data();
    std::size_t left = record.size();
    while (left > 0) {
        const ssize_t written = write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // A file system that cannot sync says EINVAL; the data has still been handed over.
    if (error == 0 && fsync(fd) != 0 && errno != EINVAL) error = errno;
    if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

// The record in a file of dir that has no name yet, so that whatever ends the program before
// the file is whole (a signal, a closed terminal) leaves nothing behind. Returns a descriptor
// that still refers to the file, or -1 with the reason in *error: 0 when the file system has
// no such files and the record must be written under its name.
int writeunnamed(const char* dir, const RangeBytes& record, int* error) {
    const int fd = open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? 0 : errno;
        return -1;
    }
    const int named = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_PATH | O_CLOEXEC);
    if (named < 0) {  // without /proc the file could not be given its name
        close(fd);
        *error = 0;
        return -1;
    }
    *error = writeandclose(fd, record);
    if (*error != 0) {
        close(named);
        return -1;
    }
    return named;
}

// Gives the whole file behind fd its name; EEXIST when the name is taken.
int givename(int fd, const char* name) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

}  // namespace

std::vector<std::string> rangecandidates(const char* argument) {
    const std::string a = argument;
    const std::string dir = progdir;
    char numbered[32];
    std::snprintf(numbered, sizeof numbered, "QUOR%04d.QRG", argumentnumber(argument));
    std::vector<std::string> names;
    auto keep = [&](std::string name) {
        if (name.size() < PATH_MAX) names.push_back(std::move(name));
    };
    // Without a directory for views, only the names looked up where the program runs.
    keep(a);
    keep(a + ".QRG");
    if (!dir.empty()) keep(dir + "/" + a);
    if (!dir.empty()) keep(dir + "/" + a + ".QRG");
    keep(numbered);
    if (!dir.empty()) keep(dir + "/" + numbered);
    return names;
}

void loadrange(char** argv) {
    const char* a = argv[1];
    if (ishelpswitch(a)) showhelp();
    for (const std::string& name : rangecandidates(a)) {
        RangeRecord record{};
        std::string unused;
        platform::FileKind found = platform::FileKind::none;
        // Taken only when all five values are usable, so a bad file leaves the view alone.
        if (readviewfile(name, record, unused, &found)) {
            view.xmin = record.range.xmin;
            view.ymax = record.range.ymax;
            view.xmax = record.range.xmax;
            view.ymin = record.range.ymin;
            zoom = record.zoom;
            return;
        }
        // What cannot be opened is passed over, and so is a directory, which the PC could not
        // open as a file. A FIFO or a device is never read (it could wait for ever): passed
        // over as one of the names tried, refused when it is the name typed.
        const bool typed = name == a;
        if (found == platform::FileKind::regular || (found == platform::FileKind::other && typed)) {
            reportdefaults("\a\nFile error: '", name, "' is not a valid range file\n");
            return;
        }
    }
    reportdefaults("\a\nFile error: Could not find '", a, "'\n");
}

int writerangefile(std::string* reason) {
    const RangeBytes record = encoderange(currentrange());
    const FileSizeSignalIgnored quiet;
    int error = 0;
    int whole = writeunnamed(progdir.c_str(), record, &error);
    if (whole < 0 && error != 0) {
        *reason = std::strerror(error);
        return 0;
    }
    std::vector<char> name(progdir.size() + 32);
    for (int n = 1; n <= kHighestNumber; ++n) {
        std::snprintf(name.data(), name.size(), "%s/QUOR%04d.QRG", progdir.c_str(), n);
        // Whatever has the name takes the number: a FIFO or a device is never opened (it
        // could hold the save up for ever), and a file that cannot be read is never replaced.
        struct stat existing;
        if (lstat(name.data(), &existing) == 0) continue;
        // Named only if absent, so a file there that could not be read is never replaced.
        if (whole >= 0) {
            error = givename(whole, name.data());
            if (error == EEXIST) continue;
            close(whole);
            if (error != 0) {
                *reason = std::strerror(error);
                return 0;
            }
            return n;
        }
        const int fd = open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            *reason = std::strerror(errno);
            return 0;
        }
        if (const int failed = writeandclose(fd, record)) {
            unlink(name.data());  // ours alone, and incomplete
            *reason = std::strerror(failed);
            return 0;
        }
        return n;
    }
    if (whole >= 0) close(whole);
    *reason = "all numbers from 0001 to 9999 are taken";
    return 0;
}

void saverange() {
    std::string reason;
    if (progdir.empty()) {
        // Nowhere to save: never the working directory instead.
        reason = viewsdirproblem.empty() ? "no directory for saved views" : viewsdirproblem;
    } else if (writerangefile(&reason) != 0) {
        return;
    }
    printstatus("View not saved: %s", platform::fonttext(reason).c_str());
    forgetreadout();
}
