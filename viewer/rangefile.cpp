// Loading a range file from the command line and saving the view under the next free number.
#include "viewer/rangefile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/viewfile.h"
#include "engine/viewpicture.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/outputs.h"
#include "platform/system.h"
#include "textout/textout.h"
#include "viewer/exits.h"
#include "viewer/startup.h"
#include "viewer/statusstrip.h"
#include "viewer/title.h"
#include "viewer/view.h"

namespace {

constexpr int kHighestNumber = 9999;

bool ishelpswitch(const char* a) {
    return !std::strcmp(a, "/?") || !std::strcmp(a, "-?") || !strcasecmp(a, "/H") ||
           !strcasecmp(a, "-H") || !std::strcmp(a, "?");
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
    // A terminal shows the message; started from a menu or a file manager, the title does.
    if (platform::backend().textisterminal()) titlestartnote("");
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
    // Without a directory for views, only the names looked up where the program runs. Names
    // without a directory are looked up in the directory for views, which is current; while
    // it is not made yet nothing is found in it, and they are left out.
    const bool here = !viewsdirpending || (!a.empty() && a[0] == '/');
    if (here) keep(a);
    if (!viewsdirpending) keep(a + ".QRG");
    if (!dir.empty()) keep(dir + "/" + a);
    if (!dir.empty()) keep(dir + "/" + a + ".QRG");
    if (!viewsdirpending) keep(numbered);
    if (!dir.empty()) keep(dir + "/" + numbered);
    return names;
}

std::string typedname(const char* argument) {
    const std::string a = argument;
    if (a.empty() || a[0] == '/') return {};  // the first of the names tried already
    // Where the program runs from is the directory it was started from: the first name tried.
    if (!viewsdirpending && platform::currentdir() == startdir) return {};
    std::string name = startdir + "/" + a;
    if (name.size() >= PATH_MAX) return {};
    return name;
}

void loadrange(char** argv) {
    const char* a = argv[1];
    if (ishelpswitch(a)) showhelp();
    std::vector<std::string> names = rangecandidates(a);
    // Then the name as typed, from the directory the program was started from, as a shell's
    // completion or a relative path means it.
    const std::string fromstart = typedname(a);
    if (!fromstart.empty()) names.push_back(fromstart);
    for (const std::string& name : names) {
        RangeRecord record{};
        std::string unused;
        platform::FileKind found = platform::FileKind::none;
        // Taken only when all five values are usable, so a bad file leaves the view alone.
        if (readviewfile(name, record, unused, &found)) {
            titleview(name);
            setview(record);
            return;
        }
        // What cannot be opened is passed over, and so is a directory, which the PC could not
        // open as a file. A FIFO or a device is never read (it could wait for ever): passed
        // over as one of the names tried, refused when it is the name typed.
        const bool typed = name == a || (!fromstart.empty() && name == fromstart);
        if (found == platform::FileKind::regular || (found == platform::FileKind::other && typed)) {
            const std::string shown = typed ? std::string(a) : name;
            titlestartnote(shown + " is not a valid range file");
            reportdefaults("\a\nFile error: '", shown, "' is not a valid range file\n");
            return;
        }
    }
    titlestartnote(std::string("could not find ") + a);
    reportdefaults("\a\nFile error: Could not find '", a, "'\n");
}

int writerangefile(std::string* reason, bool picturetoo) {
    const RangeBytes record = encoderange(currentrange());
    const platform::FileSizeSignalIgnored quiet;
    // Written whole before it has a name, so that whatever ends the program meanwhile leaves
    // nothing behind, and a name is only ever taken by a whole file.
    platform::OutputFile file;
    if (!platform::opennewfile(progdir, file, *reason)) return 0;
    if (std::fwrite(record.data(), 1, record.size(), file.file) != record.size()) {
        *reason = std::strerror(errno);
        platform::discardoutput(file);
        return 0;
    }
    std::vector<char> name(progdir.size() + 32);
    std::vector<char> picture(progdir.size() + 32);
    for (int n = 1; n <= kHighestNumber; ++n) {
        std::snprintf(name.data(), name.size(), "%s/QUOR%04d.QRG", progdir.c_str(), n);
        // Whatever has the name takes the number: a FIFO or a device is never opened (it
        // could hold the save up for ever), and a file that cannot be read is never replaced.
        struct stat existing;
        if (lstat(name.data(), &existing) == 0) continue;
        // A view saved with its picture takes a number whose picture name is free too, so
        // that QUORnnnn.QRG and QUORnnnn.png are always one view's.
        if (picturetoo) {
            std::snprintf(picture.data(), picture.size(), "%s/QUOR%04d.png", progdir.c_str(), n);
            if (lstat(picture.data(), &existing) == 0) continue;
        }
        // Named only if absent, so that of two viewers saving at once neither replaces the
        // other's file.
        switch (platform::claimname(file, name.data(), *reason)) {
            case platform::Claim::named:
                return n;
            case platform::Claim::taken:
                continue;
            case platform::Claim::failed:
                return 0;
        }
    }
    platform::discardoutput(file);
    *reason = "all numbers from 0001 to 9999 are taken";
    return 0;
}

void saverange() {
    saveview();
}

void savepicture() {
    const int number = saveview(true);
    if (number == 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "QUOR%04d.png", number);
    std::string reason;
    if (!writepicturefile(progdir + "/" + name, &reason)) {
        printstatus("Picture not saved: %s", platform::fonttext(reason).c_str());
        forgetreadout();
        return;
    }
    std::string saved = viewsinuserdir ? "" : progdir + "/";
    saved += name;
    saved.replace(saved.size() - 4, 4, ".QRG and .png");
    titlesaved(saved);
    showtitle();
}

bool writepicturefile(const std::string& name, std::string* reason) {
    const platform::FileSizeSignalIgnored quiet;
    platform::OutputFile file;
    const std::string dir = name.substr(0, name.rfind('/'));
    if (!platform::opennewfile(dir, file, *reason)) return false;
    const int width = static_cast<int>(scrwidth);
    const int height = static_cast<int>(scrheight);
    if (writeviewpicture(currentrange(), width, height, 0, file.file, nullptr, {}, *reason) !=
        PictureFailure::none) {
        platform::discardoutput(file);
        return false;
    }
    // Never in place of a file that has the name: an older picture is the user's.
    switch (platform::claimname(file, name, *reason)) {
        case platform::Claim::named:
            return true;
        case platform::Claim::taken:
            platform::discardoutput(file);
            *reason = name.substr(name.rfind('/') + 1) + " exists";
            return false;
        case platform::Claim::failed:
            return false;
    }
    return false;
}

int saveview(bool picturetoo) {
    std::string reason;
    if (!makeviewsdir()) {
        // Nowhere to save: never the working directory instead. However long the directory's
        // name, the strip shows why.
        const std::string why =
            viewsdirproblem.reason.empty() ? "no directory for saved views" : viewsdirproblemline();
        printstatusname("View not saved: " + why, viewsdirproblem.dir);
        forgetreadout();
        return 0;
    }
    if (const int number = writerangefile(&reason, picturetoo); number != 0) {
        char name[32];
        std::snprintf(name, sizeof name, "QUOR%04d.QRG", number);
        // The directory too when it is the program's own rather than the user's for views.
        titlesaved(viewsinuserdir ? name : progdir + "/" + name);
        showtitle();
        return number;
    }
    printstatus("View not saved: %s", platform::fonttext(reason).c_str());
    forgetreadout();
    return 0;
}
