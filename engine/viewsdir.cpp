// Where saved views are kept.
#include "engine/viewsdir.h"

#include <cstdlib>
#include <filesystem>

#include "platform/system.h"

bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable) {
    // Plain string equality, so a trailing slash or a symlink would make one directory look like
    // two; the caller resolves installdir first.
    return exedir == installdir || !writable;
}

std::string userviewdir(const char* xdgdatahome, const char* home) {
    // A relative or empty value fails the slash test and falls through to home.
    if (xdgdatahome != nullptr && xdgdatahome[0] == '/') return std::string(xdgdatahome) + "/quor";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/quor";
    return {};
}

std::string homedirectory() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : platform::passwordhome();
}

std::string viewsdirectory(const std::string& installdir) {
    std::string exedir = platform::executabledir();
    std::error_code error;
    const std::filesystem::path installed = std::filesystem::weakly_canonical(installdir, error);
    // When installdir cannot be resolved, its unresolved text is compared instead.
    if (!viewsperuser(exedir, error ? installdir : installed.string(),
                      platform::writabledir(exedir))) {
        return exedir;
    }
    const std::string home = homedirectory();
    // home is a named string because the pointer from c_str must outlive the call.
    return userviewdir(std::getenv("XDG_DATA_HOME"), home.empty() ? nullptr : home.c_str());
}
