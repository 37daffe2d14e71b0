// Work done in a child process, for what a test must not do to its own: mounts, a lower user,
// resource limits. The child reports in text, which the test compares.
#pragma once

#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

/// What work returns, run in a child process; "child ended by signal N" when it did not end by
/// itself.
inline std::string inchild(const std::function<std::string()>& work) {
    int channel[2];
    if (pipe(channel) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string report = work();
        if (write(channel[1], report.data(), report.size()) < 0) _exit(1);
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status));
    return report;
}

/// Gives the calling process mounts of its own, which go away with it; false when the machine
/// does not allow that.
inline bool ownmounts() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/// Holds the calling process to the permissions of files and directories as any user is, root
/// included: it gives up the rights that override them, and stays who it is, so that it still
/// reaches a scratch directory under a temporary directory closed to other users. False when
/// the machine does not allow that.
inline bool obeyfilepermissions() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct rights[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, rights) != 0) return false;
    for (const int right : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        rights[right / 32].effective &= ~(1u << (right % 32));
    }
    return syscall(SYS_capset, &header, rights) == 0;
}
