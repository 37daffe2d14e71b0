// Opening regular files for reading, and names made visible.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

FileKind kindof(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return FileKind::regular;
    if (S_ISDIR(status.st_mode)) return FileKind::directory;
    return FileKind::other;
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
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '^';
            shown += static_cast<char>(byte ^ 0x40);  // 0x1B gives '[', 0x7F gives '?'
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace platform
