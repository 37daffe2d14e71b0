// Opening regular files for reading, and names made visible and short enough to be shown.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/codepage.h"

namespace platform {

namespace {

FileKind kindof(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return FileKind::regular;
    if (S_ISDIR(status.st_mode)) return FileKind::directory;
    return FileKind::other;
}

// Characters a terminal acts on instead of showing: the C1 controls, and those that turn the
// direction of the text or break its line, which could make a message say something else.
bool invisible(char32_t u) {
    return (u >= 0x80 && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F ||
           (u >= 0x2028 && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

std::FILE* openregularfile(const std::string& path, FileKind& kind) {
    kind = FileKind::none;
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return nullptr;
    kind = kindof(status);
    if (kind != FileKind::regular) return nullptr;
    // Something else may take the name between the look and the open: opened without waiting
    // and looked at again, it is refused as it would have been.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        kind = FileKind::none;
        return nullptr;
    }
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        kind = FileKind::none;
        errno = error;
        return nullptr;
    }
    kind = kindof(status);
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (kind == FileKind::regular && flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
        file = fdopen(fd, "rb");
        if (file == nullptr) kind = FileKind::none;
    }
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

std::string visiblename(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    char escape[16];
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '^';
            shown += static_cast<char>(byte ^ 0x40);  // 0x1B gives '[', 0x7F gives '?'
            ++at;
            continue;
        }
        char32_t u = 0;
        const std::size_t length = utf8char(name, at, &u);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
            ++at;
        } else if (invisible(u)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(u));
            shown += escape;
            at += length;
        } else {
            shown.append(name.substr(at, length));
            at += length;
        }
    }
    return shown;
}

std::string shortenedname(std::string_view name, std::size_t most) {
    // Where each character begins; a byte that is no UTF-8 counts as one.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < name.size();) {
        starts.push_back(at);
        char32_t u = 0;
        const std::size_t length = utf8char(name, at, &u);
        at += length != 0 ? length : 1;
    }
    constexpr std::string_view kCut = "...";
    const std::size_t keep = std::max<std::size_t>(most > kCut.size() ? most - kCut.size() : 0, 2);
    // A name that fits, or one that the cut would not make shorter, stays as it is.
    if (starts.size() <= most || starts.size() <= keep + kCut.size()) return std::string(name);
    const std::size_t head = (keep + 1) / 2;
    const std::size_t tail = keep - head;
    std::string shown(name.substr(0, starts[head]));
    shown += kCut;
    shown += name.substr(starts[starts.size() - tail]);
    return shown;
}

}  // namespace platform
