// Loading a range file from the command line and saving the view under the next free number.
#include "viewer/rangefile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/viewpicture.h"
#include "exits.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/outputs.h"
#include "platform/system.h"
#include "statusstrip.h"
#include "textout/textout.h"
#include "userfiles/viewfile.h"
#include "userfiles/viewsdir.h"
#include "viewer/directories.h"
#include "viewer/view.h"

namespace {

bool ishelpswitch(const char* a) {
    return !std::strcmp(a, "/?") || !std::strcmp(a, "-?") || !strcasecmp(a, "/H") ||
           !strcasecmp(a, "-H") || !std::strcmp(a, "?");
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
    if (platform::backend().textisterminal()) title.startnote.clear();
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

std::vector<ViewCandidate> rangecandidates(const char* argument) {
    // progdir is the directory for views, which start-up made current; while it is not made
    // yet the program runs where it started.
    return viewcandidates(progdir, !viewsdirpending, startdir, argument);
}

void loadrange(char** argv) {
    const char* a = argv[1];
    if (ishelpswitch(a)) showhelp();
    // Taken only when all five values are usable, so a bad file leaves the view alone.
    const ViewFound found = findview(rangecandidates(a));
    switch (found.outcome) {
        case ViewFound::Outcome::found:
            title.viewfile = found.file.name;
            title.fromfile = true;
            setview(found.record);
            return;
        case ViewFound::Outcome::unusable:
            title.startnote = found.file.shown + " is not a valid range file";
            reportdefaults("\a\nFile error: '", found.file.shown, "' is not a valid range file\n");
            return;
        case ViewFound::Outcome::missing:
            break;
    }
    title.startnote = std::string("could not find ") + a;
    reportdefaults("\a\nFile error: Could not find '", a, "'\n");
}

int writerangefile(std::string* reason, bool picturetoo) {
    const ViewBytes record = encodeview(currentview());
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
    for (int n = 1; n <= kHighestViewNumber; ++n) {
        const std::string name = progdir + "/" + savedviewname(n);
        // Whatever has the name takes the number: a FIFO or a device is never opened (it
        // could hold the save up for ever), and a file that cannot be read is never replaced.
        struct stat existing;
        if (lstat(name.c_str(), &existing) == 0) continue;
        // A view saved with its picture takes a number whose picture name is free too, so
        // that QUORnnnn.QRG and QUORnnnn.png are always one view's.
        const std::string picture = progdir + "/" + savedpicturename(n);
        if (picturetoo && lstat(picture.c_str(), &existing) == 0) continue;
        // Named only if absent, so that of two viewers saving at once neither replaces the
        // other's file.
        switch (platform::claimname(file, name, *reason)) {
            case platform::Claim::named:
                return n;
            case platform::Claim::taken:
                continue;
            case platform::Claim::failed:
                return 0;
        }
    }
    platform::discardoutput(file);
    *reason = "all numbers from " + savednumber(1) + " to " + savednumber(kHighestViewNumber) +
              " are taken";
    return 0;
}

void savepicture() {
    const int number = saverange(true);
    if (number == 0) return;
    std::string reason;
    if (!writepicturefile(progdir + "/" + savedpicturename(number), &reason)) {
        printstatus("Picture not saved: %s", platform::fonttext(reason).c_str());
        forgetreadout();
        return;
    }
    title.savedfile = (viewsinuserdir ? "" : progdir + "/") + savedviewname(number) + " and .png";
    showtitle();
}

bool writepicturefile(const std::string& name, std::string* reason) {
    const platform::FileSizeSignalIgnored quiet;
    platform::OutputFile file;
    const std::string dir = name.substr(0, name.rfind('/'));
    if (!platform::opennewfile(dir, file, *reason)) return false;
    const int width = static_cast<int>(scrwidth);
    const int height = static_cast<int>(scrheight);
    if (writeviewpicture(currentview(), width, height, 0, file.file, nullptr, {}, *reason) !=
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

int saverange(bool picturetoo) {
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
        const std::string name = savedviewname(number);
        // The directory too when it is the program's own rather than the user's for views.
        title.savedfile = viewsinuserdir ? name : progdir + "/" + name;
        showtitle();
        return number;
    }
    printstatus("View not saved: %s", platform::fonttext(reason).c_str());
    forgetreadout();
    return 0;
}
