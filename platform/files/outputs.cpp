// Output files: temporaries, unnamed where the file system has them, beside the files they
// replace, put in place all together or given a free name; named ones removed by the handlers of
// the signals that end the program.
#include "platform/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The temporaries. A named one is kept by its name in a fixed buffer, so that a signal handler
// can remove it; an unnamed one by a descriptor that /proc turns into a path to link it by.
constexpr int kMostOutputs = 4;
struct Temporary {
    char name[PATH_MAX];
    int handle = -1;
    bool taken = false;
};
Temporary temporaries[kMostOutputs];

// A named temporary gets a name this long, whatever the length of the name it stands for, so
// that any name the file system takes can be written.
constexpr char kTemporaryPattern[] = "/.quorXXXXXX";

// Holds back every signal while it lives; one that arrives meanwhile is delivered at the end.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// A free slot for a temporary, or -1.
int takeslot() {
    for (int slot = 0; slot < kMostOutputs; ++slot) {
        if (!temporaries[slot].taken) {
            temporaries[slot].taken = true;
            temporaries[slot].name[0] = '\0';
            temporaries[slot].handle = -1;
            return slot;
        }
    }
    return -1;
}

void freeslot(int slot) {
    Temporary& t = temporaries[slot];
    if (t.handle >= 0) close(t.handle);
    t.handle = -1;
    t.name[0] = '\0';
    t.taken = false;
}

std::string procpath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string directoryof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseof(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name with its symbolic links followed to what they name, which need not exist yet.
bool followlinks(const std::string& name, std::string& path, std::string& error) {
    path = name;
    std::vector<char> link(PATH_MAX);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string named(link.data(), static_cast<std::size_t>(n));
        if (named[0] == '/') {
            path = named;
        } else {
            path = directoryof(path).append("/").append(named);
        }
    }
    error = std::strerror(ELOOP);
    return false;
}

// What a name is for sameoutput.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

Identity identify(const std::string& name) {
    Identity id;
    struct stat status;
    const int found = name == "-" ? fstat(STDOUT_FILENO, &status) : stat(name.c_str(), &status);
    if (found == 0) {
        id.exists = true;
        id.device = status.st_dev;
        id.inode = status.st_ino;
        return id;
    }
    std::string target, unused;
    if (!followlinks(name, target, unused)) target = name;
    std::unique_ptr<char, decltype(&std::free)> dir(realpath(directoryof(target).c_str(), nullptr),
                                                    &std::free);
    id.path = (dir ? std::string(dir.get()) : directoryof(target)) + "/" + baseof(target);
    return id;
}

// Flushes, syncs and closes. A device or a pipe that cannot sync says EINVAL: its bytes have
// still been handed over.
bool closeoutput(OutputFile& out, std::string& error) {
    errno = 0;
    bool good = std::fflush(out.file) == 0 && !std::ferror(out.file);
    if (!good) error = std::strerror(errno != 0 ? errno : EIO);
    if (good && fsync(fileno(out.file)) != 0 && errno != EINVAL) {
        error = std::strerror(errno);
        good = false;
    }
    if (std::fclose(out.file) != 0 && good) {
        error = std::strerror(errno);
        good = false;
    }
    out.file = nullptr;
    return good;
}

// A second name for the file at target (or the one a /proc descriptor link names), in dir,
// under a fresh short name.
bool linkaside(const std::string& target, const std::string& dir, std::string& aside) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return false;
        aside = dir + kTemporaryPattern;
        char* letter = &aside[aside.size() - sizeof random];
        for (const unsigned char r : random) *letter++ = kLetters[r % (sizeof kLetters - 1)];
        if (linkat(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// How an output was put in place, to undo it.
struct Placed {
    const OutputFile* out = nullptr;
    std::string earlier;   // the file that was there, under a second name; empty when none
    bool created = false;  // nothing was there
};

// Puts out's temporary in place of its target, keeping the file that was there under a second
// name: the temporary's own, when the two can be exchanged, or a link made for it.
bool place(const OutputFile& out, Placed& placed, std::string& error) {
    const char* temporary = temporaries[out.slot].name;
    const char* target = out.target.c_str();
    placed.out = &out;
    struct stat status;
    const bool earlier = lstat(target, &status) == 0 && S_ISREG(status.st_mode);
    if (earlier) {
        if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            placed.earlier = temporary;
            return true;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
            error = std::strerror(errno);
            return false;
        }
        // Without the exchange, a second link keeps the earlier file; where the file system has
        // no links either, the earlier file is replaced without a way back.
        if (!linkaside(out.target, directoryof(out.target), placed.earlier)) placed.earlier.clear();
    }
    if (std::rename(temporary, target) != 0) {
        error = std::strerror(errno);
        if (!placed.earlier.empty()) unlink(placed.earlier.c_str());
        return false;
    }
    placed.created = !earlier;
    return true;
}

// Puts back what was there before each output placed, latest first.
void undo(const std::vector<Placed>& placed) {
    for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
        const char* target = p->out->target.c_str();
        if (!p->earlier.empty()) {
            std::rename(p->earlier.c_str(), target);
        } else if (p->created) {
            unlink(target);
        }
    }
}

// Opens what is no regular file for writing, as it is; or, refusing such files, says what it
// is without opening it (a FIFO without a reader would hold the open up for ever).
int opendevice(const std::string& path, mode_t mode, SpecialFiles special, std::string& error) {
    if (special == SpecialFiles::refused) {
        const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                           : S_ISCHR(mode)  ? "a character device"
                           : S_ISBLK(mode)  ? "a block device"
                           : S_ISSOCK(mode) ? "a socket"
                                            : "a special file";
        error = std::string("is ") + kind + ", not a regular file";
        return -1;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) error = std::strerror(errno);
    return fd;
}

// A temporary in dir to write to, in a slot of its own (returned, or -1 with the reason in
// error), its descriptor in fd. Unnamed where the file system has such files, so that nothing
// is left behind whatever ends the program; elsewhere named, and recorded before any signal can
// come between. replacing: dir holds the file it is to replace.
int createtemporary(const std::string& dir, bool replacing, int& fd, std::string& error) {
    const SignalsHeld held;  // the slots are shared with the signal handlers
    const int slot = takeslot();
    if (slot < 0) {
        error = "too many outputs";
        return -1;
    }
    Temporary& t = temporaries[slot];
    fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        t.handle = open(procpath(fd).c_str(), O_PATH | O_CLOEXEC);
        if (t.handle >= 0) return slot;
        close(fd);  // without /proc it could never be given a name
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = std::strerror(errno);
        freeslot(slot);
        return -1;
    }
    const std::string pattern = dir + kTemporaryPattern;
    if (pattern.size() >= sizeof t.name) {
        error = std::strerror(ENAMETOOLONG);
        freeslot(slot);
        return -1;
    }
    std::memcpy(t.name, pattern.c_str(), pattern.size() + 1);
    fd = mkostemp(t.name, O_CLOEXEC);
    if (fd < 0) {
        // A directory that holds the file, yet says that nothing is there (/proc): it takes no
        // new files.
        error = errno == ENOENT && replacing ? "'" + dir + "' takes no new files"
                                             : std::strerror(errno);
        freeslot(slot);
        return -1;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return slot;
}

// Gives an unnamed temporary a name in dir, where it can change places with the file it
// replaces; a named one keeps its own.
bool nametemporary(int slot, const std::string& dir, std::string& error) {
    Temporary& t = temporaries[slot];
    if (t.handle < 0) return true;
    std::string name;
    if (dir.size() + sizeof kTemporaryPattern > sizeof t.name) {
        error = std::strerror(ENAMETOOLONG);
        return false;
    }
    if (!linkaside(procpath(t.handle), dir, name)) {
        error = std::strerror(errno);
        return false;
    }
    std::memcpy(t.name, name.c_str(), name.size() + 1);
    return true;
}

// The output's stream over fd, with a buffer of its own.
bool attachstream(OutputFile& out, int fd, std::string& error) {
    out.file = fdopen(fd, "wb");
    if (out.file == nullptr) {
        error = std::strerror(errno);
        close(fd);
        discardoutput(out);
        return false;
    }
    out.buffer.resize(1 << 16);
    std::setvbuf(out.file, out.buffer.data(), _IOFBF, out.buffer.size());
    return true;
}

}  // namespace

bool sameoutput(const std::string& a, const std::string& b) {
    const Identity x = identify(a);
    const Identity y = identify(b);
    if (x.exists != y.exists) return false;
    if (x.exists) return x.device == y.device && x.inode == y.inode;
    return x.path == y.path;
}

bool openoutput(const std::string& name, OutputFile& out, std::string& error,
                SpecialFiles special) {
    out.name = name;
    int fd = -1;
    struct stat status;
    if (name == "-") {
        // A standard output that was closed when the program started is held by /dev/null,
        // opened for reading only: writing to it is as wrong as writing to no descriptor.
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) {
            error = std::strerror(EBADF);
            return false;
        }
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
    } else if (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) &&
               !S_ISDIR(status.st_mode)) {
        // Opened by the name as given: a pipe behind /dev/stdout or /dev/fd/N has no path that
        // its links could be followed to.
        fd = opendevice(name, status.st_mode, special, error);
        if (fd < 0) return false;
    } else {
        std::string target;
        if (!followlinks(name, target, error)) return false;
        const bool exists = lstat(target.c_str(), &status) == 0;
        if (!exists && errno != ENOENT) {
            error = std::strerror(errno);
            return false;
        }
        if (baseof(target).empty() || (exists && S_ISDIR(status.st_mode))) {
            error = "is a directory";
            return false;
        }
        if (exists && !S_ISREG(status.st_mode)) {
            fd = opendevice(target, status.st_mode, special, error);
            if (fd < 0) return false;
        } else {
            out.slot = createtemporary(directoryof(target), exists, fd, error);
            if (out.slot < 0) return false;
            out.target = target;
        }
    }
    return attachstream(out, fd, error);
}

bool opennewfile(const std::string& dir, OutputFile& out, std::string& error) {
    out.name = dir;
    int fd = -1;
    out.slot = createtemporary(dir, false, fd, error);
    return out.slot >= 0 && attachstream(out, fd, error);
}

bool commitoutputs(const std::vector<OutputFile*>& outputs, const OutputFile** failed,
                   std::string& error) {
    for (OutputFile* out : outputs) {
        if (out->file != nullptr && !closeoutput(*out, error)) {
            discardoutputs();
            *failed = out;
            return false;
        }
    }
    // The names change together: no signal in between.
    const SignalsHeld held;
    // An unnamed temporary needs a name to change places with the file it replaces.
    for (OutputFile* out : outputs) {
        if (out->slot >= 0 && !nametemporary(out->slot, directoryof(out->target), error)) {
            discardoutputs();
            *failed = out;
            return false;
        }
    }
    std::vector<Placed> placed;
    for (OutputFile* out : outputs) {
        if (out->slot < 0) continue;
        Placed p;
        if (!place(*out, p, error)) {
            undo(placed);
            discardoutputs();
            *failed = out;
            return false;
        }
        temporaries[out->slot].name[0] = '\0';
        placed.push_back(p);
    }
    for (const Placed& p : placed) {
        if (!p.earlier.empty()) unlink(p.earlier.c_str());
    }
    for (OutputFile* out : outputs) {
        if (out->slot >= 0) freeslot(out->slot);
        out->slot = -1;
    }
    return true;
}

Claim claimname(OutputFile& out, const std::string& name, std::string& error) {
    if (out.file != nullptr && !closeoutput(out, error)) {
        discardoutput(out);
        return Claim::failed;
    }
    Temporary& t = temporaries[out.slot];
    int failure = 0;  // errno
    if (t.handle >= 0) {
        // Linking never replaces: EEXIST when the name is taken.
        const std::string path = procpath(t.handle);
        if (linkat(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            failure = errno;
    } else {
        const SignalsHeld held;
        if (renameat2(AT_FDCWD, t.name, AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0)
            failure = errno;
        if (failure == EINVAL || failure == ENOSYS) {
            // A file system without that rename: a second name, then the first one goes.
            failure = link(t.name, name.c_str()) == 0 ? 0 : errno;
            if (failure == 0) unlink(t.name);
        }
        if (failure == 0) t.name[0] = '\0';
    }
    if (failure == 0) {
        freeslot(out.slot);
        out.slot = -1;
        return Claim::named;
    }
    if (failure == EEXIST) return Claim::taken;
    error = std::strerror(failure);
    discardoutput(out);
    return Claim::failed;
}

void discardoutput(OutputFile& out) {
    if (out.file != nullptr) std::fclose(out.file);
    out.file = nullptr;
    if (out.slot < 0) return;
    {
        const SignalsHeld held;
        if (temporaries[out.slot].name[0] != '\0') unlink(temporaries[out.slot].name);
        freeslot(out.slot);
    }
    out.slot = -1;
}

void discardoutputs() {
    for (const Temporary& t : temporaries) {
        if (t.name[0] != '\0') unlink(t.name);
    }
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    sigaction(SIGXFSZ, &saved_, nullptr);
}

}  // namespace platform
