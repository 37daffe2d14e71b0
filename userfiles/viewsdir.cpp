// Where saved views are kept, and the names a view is looked for under.
#include "userfiles/viewsdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/system.h"

// Chooses the directory for saved views and builds the names a view is looked for under.
// viewsplace decides through viewsperuser whether the running copy uses its own directory or the
// path from userviewdir; viewsdirstate and enterviewsdir inspect or make such a directory.
// Separately, viewcandidates turns an argument into an ordered list by string work alone, without
// looking at the disk, and takes the numbered form from viewargumentnumber and savedviewname.
bool viewsperuser(const std::string& exedir, const std::string& installdir, bool writable) {
    return exedir == installdir || !writable;
}

std::string userviewdir(const char* xdgdatahome, const char* home) {
    // An empty or relative value counts as unset and falls through to HOME.
    if (xdgdatahome != nullptr && xdgdatahome[0] == '/') return std::string(xdgdatahome) + "/quor";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/quor";
    return {};
}

std::string homedirectory() {
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? home : platform::passwordhome();
}

ViewsPlace viewsplace(const std::string& exedir, const std::string& installdir) {
    std::error_code error;
    // The comparison with exedir is by plain string, so links in installdir must be resolved
    // first. The weak form also accepts a path that does not exist; on an error installdir is
    // compared as given.
    const std::filesystem::path installed = std::filesystem::weakly_canonical(installdir, error);
    if (!viewsperuser(exedir, error ? installdir : installed.string(),
                      platform::writabledir(exedir))) {
        return {exedir, false, {}};
    }
    const std::string home = homedirectory();
    ViewsPlace place{
        userviewdir(std::getenv("XDG_DATA_HOME"), home.empty() ? nullptr : home.c_str()), true, {}};
    if (place.dir.empty())
        place.why = home.empty() ? "no home directory" : "HOME is no absolute path";
    return place;
}

std::string viewsdirectory(const std::string& installdir) {
    return viewsplace(platform::executabledir(), installdir).dir;
}

bool enterviewsdir(const std::string& dir, std::string& reason) {
    // The directory is entered only once it has been made, so errno belongs to whichever step
    // failed.
    if (platform::makedirectories(dir, 0700) && platform::changedir(dir)) return true;
    reason = std::strerror(errno);
    return false;
}

std::string savednumber(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", n);
    return number;
}

std::string savedviewname(int n) {
    return "QUOR" + savednumber(n) + kViewExtension;
}

std::string savedpicturename(int n) {
    return "QUOR" + savednumber(n) + ".png";
}

ViewsDirState viewsdirstate(const std::string& dir) {
    struct stat status;
    if (stat(dir.c_str(), &status) != 0) {
        // stat follows links and lstat does not: a dangling link fails the first with ENOENT but
        // passes the second, and so is unusable rather than absent.
        return errno == ENOENT && lstat(dir.c_str(), &status) != 0 ? ViewsDirState::absent
                                                                   : ViewsDirState::unusable;
    }
    return S_ISDIR(status.st_mode) && access(dir.c_str(), X_OK) == 0 ? ViewsDirState::ready
                                                                     : ViewsDirState::unusable;
}

std::int16_t viewargumentnumber(const std::string& argument) {
    auto p = argument.begin();
    while (p != argument.end() && std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (p != argument.end() && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint32_t value = 0;
    for (; p != argument.end() && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    // Unsigned arithmetic wraps without undefined behaviour: for -5 the value becomes 0xFFFFFFFB,
    // whose low 16 bits, 0xFFFB, read as -5 again.
    if (negative) value = 0u - value;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::vector<ViewCandidate> viewcandidates(const std::string& viewsdir, bool made,
                                          const std::string& startdir,
                                          const std::string& argument) {
    const std::string& a = argument;
    const bool absolute = !a.empty() && a[0] == '/';
    const std::string numbered = savedviewname(viewargumentnumber(a));
    // Where a name without a directory is: the directory for views, which is current in the
    // viewer, or the start directory, current when there is none.
    const std::string& here = viewsdir.empty() ? startdir : viewsdir;
    const bool hereusable = viewsdir.empty() || made;
    std::vector<ViewCandidate> names;
    // shown: the name as the viewer forms it; inviews: a name in the directory for views.
    auto keep = [&](const std::string& shown, bool inviews, bool typed) {
        const bool relative = shown.empty() || shown[0] != '/';
        std::string name = relative ? here + "/" + shown : shown;
        if ((inviews && !hereusable) || name.size() >= PATH_MAX) return;
        for (ViewCandidate& earlier : names) {
            if (earlier.name == name) {
                // A repeated name keeps its earlier place in the order, but once typed it stays
                // typed.
                earlier.typed = earlier.typed || typed;
                if (typed) earlier.shown = a;
                return;
            }
        }
        names.push_back({std::move(name), typed ? a : shown, typed});
    };
    // With viewsdir /v already made, startdir /s and argument 7, the list becomes /v/7, /v/7.QRG,
    // /v/QUOR0007.QRG, /s/7.
    keep(a, !absolute, true);
    keep(a + kViewExtension, !absolute, false);
    // For a relative argument these repeat the two names above and are merged; an absolute /a/b
    // adds /v//a/b.
    if (!viewsdir.empty()) {
        keep(viewsdir + "/" + a, true, false);
        keep(viewsdir + "/" + a + kViewExtension, true, false);
    }
    keep(numbered, true, false);
    if (!viewsdir.empty()) keep(viewsdir + "/" + numbered, true, false);
    // While viewsdir is not made, this is the only name a relative argument yields.
    if (!a.empty() && !absolute) keep(startdir + "/" + a, false, true);
    return names;
}
