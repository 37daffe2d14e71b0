// Composing the window's title from the viewer's state: the parts joined by " | ", then the
// program's name. UTF-8, which the back end gives X11's Latin-1 WM_NAME as best it can.
#include "viewer/title.h"

#include <cstddef>
#include <string>

#include "platform/backend.h"
#include "platform/files.h"
#include "viewer/view.h"

namespace {

// Each name in the title (the view's file, a start-up note with its name, the directory a save
// went to) shows at most this many characters: a longer one loses its middle, so that the
// magnification, the rest of the title and the program's name stay in sight.
constexpr std::size_t kTitleNameLength = 64;

std::string viewfile;   // the file loaded at start-up; empty: none
bool fromfile = false;  // the view is that file's, zoomed or moved, not the built-in one
std::string startnote;  // a VIEW that could not be used, until the first view command
std::string savedfile;  // the last save, until the next picture
bool heldnow = false;

// The last part of a path: a title has little room, and the directory is the views one.
std::string lastpart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name as the title shows it: its control characters visible, its middle taken out when
// it is long.
std::string titlename(const std::string& name) {
    return platform::shortenedname(platform::visiblename(name), kTitleNameLength);
}

// A saved file keeps its name whole; its directory is shortened.
std::string titlesavedfile(const std::string& file) {
    const auto slash = file.rfind('/');
    if (slash == std::string::npos) return titlename(file);
    return titlename(file.substr(0, slash)) + platform::visiblename(file.substr(slash));
}

}  // namespace

void titleview(const std::string& file) {
    viewfile = file;
    fromfile = !file.empty();
}

bool titlefromfile() {
    return fromfile;
}

void titlesetfromfile(bool file) {
    fromfile = file;
}

void titlestartnote(const std::string& note) {
    startnote = note;
}

void titlesaved(const std::string& file) {
    savedfile = file;
}

void titleheld(bool held) {
    heldnow = held;
}

void titleviewchanged() {
    startnote.clear();
}

std::string windowtitletext() {
    std::string title;
    if (!startnote.empty()) title += titlename(startnote) + " | ";
    title += fromfile ? titlename(lastpart(viewfile)) : std::string("built-in view");
    title += " | " + magnificationtext();
    if (!savedfile.empty()) title += " | saved " + titlesavedfile(savedfile);
    if (heldnow) title += " | held: Space goes on";
    return title + " - QUOR";
}

void showtitle() {
    platform::backend().windowtitle(windowtitletext());
}

void resettitle() {
    viewfile.clear();
    fromfile = false;
    startnote.clear();
    savedfile.clear();
    heldnow = false;
}
