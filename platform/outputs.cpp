// Output files: temporaries beside the files they replace, put in place all together, and
// removed by the handlers of the signals that end the program.
#include "platform/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// The temporaries, by name in fixed buffers so that a signal handler can remove them.
constexpr int kMostOutputs = 4;
char temporaries[kMostOutputs][PATH_MAX];
std::atomic<int> temporarycount{0};

// Every temporary gets a name this long, whatever the length of the name it replaces, so that
// any name the file system takes can be written.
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

// A second name for the file at target, in dir, under a fresh short name.
bool linkaside(const std::string& target, const std::string& dir, std::string& aside) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return false;
        aside = dir + "/.quor";
        for (const unsigned char r : random) aside += kLetters[r % (sizeof kLetters - 1)];
        if (link(target.c_str(), aside.c_str()) == 0) return true;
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
    const char* temporary = temporaries[out.slot];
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

}  // namespace

bool sameoutput(const std::string& a, const std::string& b) {
    const Identity x = identify(a);
    const Identity y = identify(b);
    if (x.exists != y.exists) return false;
    if (x.exists) return x.device == y.device && x.inode == y.inode;
    return x.path == y.path;
}

bool openoutput(const std::string& name, OutputFile& out, std::string& error) {
    out.name = name;
    int fd = -1;
    if (name == "-") {
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
    } else {
        std::string target;
        if (!followlinks(name, target, error)) return false;
        struct stat status;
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
            fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                error = std::strerror(errno);
                return false;
            }
        } else {
            const std::string pattern = directoryof(target) + kTemporaryPattern;
            const int slot = temporarycount.load();
            if (slot >= kMostOutputs) {
                error = "too many outputs";
                return false;
            }
            if (pattern.size() >= sizeof temporaries[0]) {
                error = std::strerror(ENAMETOOLONG);
                return false;
            }
            {
                // A signal between the file's creation and its name being recorded would leave
                // it behind.
                const SignalsHeld held;
                std::memcpy(temporaries[slot], pattern.c_str(), pattern.size() + 1);
                fd = mkstemp(temporaries[slot]);
                if (fd >= 0) {
                    temporarycount.store(slot + 1);
                } else {
                    temporaries[slot][0] = '\0';
                }
            }
            if (fd < 0) {
                error = std::strerror(errno);
                return false;
            }
            const mode_t mask = umask(0);
            umask(mask);
            fchmod(fd, 0666 & ~mask);
            out.target = target;
            out.slot = slot;
        }
    }
    out.file = fdopen(fd, "wb");
    if (out.file == nullptr) {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    static std::vector<std::vector<char>> buffers;
    buffers.emplace_back(1 << 16);
    std::setvbuf(out.file, buffers.back().data(), _IOFBF, buffers.back().size());
    return true;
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
        temporaries[out->slot][0] = '\0';
        placed.push_back(p);
    }
    for (const Placed& p : placed) {
        if (!p.earlier.empty()) unlink(p.earlier.c_str());
    }
    return true;
}

void discardoutputs() {
    const int count = temporarycount.load();
    for (int i = 0; i < count; ++i) {
        if (temporaries[i][0] != '\0') unlink(temporaries[i]);
    }
}

}  // namespace platform
