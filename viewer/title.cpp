// Composing the window's title from the viewer's state: the parts joined by " | ", then the
// program's name. ASCII between the parts: see latin1only.
#include "viewer/title.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/files.h"
#include "viewer/view.h"

namespace {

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

// SDL sets no title at all, in the C locale the program keeps, that has a character past
// U+00FF: those are shown as '?', as the window's font shows a character it lacks.
std::string latin1only(const std::string& utf8) {
    std::string shown;
    for (std::size_t at = 0; at < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        length = std::min(length, utf8.size() - at);
        if (byte < 0xC4) {
            shown.append(utf8, at, length);  // U+0000 to U+00FF
        } else {
            shown += '?';
        }
        at += length;
    }
    return shown;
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
    if (!startnote.empty()) title += startnote + " | ";
    title += fromfile ? lastpart(viewfile) : std::string("built-in view");
    title += " | " + magnificationtext();
    if (!savedfile.empty()) title += " | saved " + savedfile;
    if (heldnow) title += " | held: Space goes on";
    return latin1only(platform::visiblename(title)) + " - QUOR";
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
