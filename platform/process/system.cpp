// Directories, and the handlers of the signals that end the program.
#include "platform/system.h"

#include <fcntl.h>
#include <fenv.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

const char* fpeerror(int code) {
    switch (code) {
        case FPE_FLTDIV:
        case FPE_INTDIV:
            return "Divide by 0";
        case FPE_FLTOVF:
        case FPE_INTOVF:
            return "Overflow";
        case FPE_FLTUND:
            return "Underflow";
        case FPE_FLTRES:
            return "Partial loss of precision";
        default:
            return "Domain";  // invalid operations, and a SIGFPE sent by another process
    }
}

void onfpe(int, siginfo_t* info, void*) {
    fperrorstop(fpeerror(info != nullptr ? info->si_code : 0));
}

// The terminal is put back before a signal ends the process, then the previous action runs,
// so that the exit status still names the signal (and a sanitizer still sees its faults).
struct sigaction previous[NSIG];

void onending(int signal) {
    runstoprestorer();
    sigaction(signal, &previous[signal], nullptr);
    // Blocked while this handler runs: delivered with the previous action on return. A fault
    // is simply taken again when the instruction is retried.
    raise(signal);
}

}  // namespace

std::vector<int> endingsignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
    return signals;
}

std::string currentdir() {
    char* path = getcwd(nullptr, 0);
    if (path == nullptr) return {};
    std::string result(path);
    std::free(path);
    return result;
}

bool changedir(const std::string& path) {
    return chdir(path.c_str()) == 0;
}

std::string executabledir() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return currentdir();
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<std::size_t>(n));
            const auto slash = path.rfind('/');
            if (slash == std::string::npos) return currentdir();
            return slash == 0 ? "/" : path.substr(0, slash);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool writabledir(const std::string& path) {
    return access(path.c_str(), W_OK | X_OK) == 0;
}

std::string passwordhome() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
        return found->pw_dir;
    }
}

bool makedirectories(const std::string& path, unsigned mode) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const auto slash = path.find_last_not_of('/', path.rfind('/'));
    if (path.rfind('/') != std::string::npos && slash != std::string::npos &&
        !makedirectories(path.substr(0, slash + 1), mode)) {
        return false;
    }
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
    // Another process may have made it meanwhile.
    if (errno != EEXIST) return false;
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return true;
    errno = EEXIST;
    return false;
}

void installfatalhandlers() {
    struct sigaction action {};
    action.sa_sigaction = onfpe;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);

    for (const int signal : endingsignals()) {
        if (signal == SIGFPE) continue;
        struct sigaction old {};
        if (sigaction(signal, nullptr, &old) != 0) continue;
        if (old.sa_handler == SIG_IGN) continue;  // started under nohup, say: stay ignored
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == onending) continue;
        previous[signal] = old;
        struct sigaction ending {};
        ending.sa_handler = onending;
        sigemptyset(&ending.sa_mask);
        sigaction(signal, &ending, nullptr);
    }
}

bool openstandarddescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this one, since those below it are open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (null != fd) {
            if (null >= 0) close(null);
            return false;
        }
    }
    return true;
}

}  // namespace platform
