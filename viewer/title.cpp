// Composing the window's title from what it shows: the parts joined by " | ", then the
// program's name. UTF-8, which the back end gives X11's Latin-1 WM_NAME as best it can.
#include "viewer/title.h"

#include <cstddef>
#include <string>

#include "platform/files.h"

namespace {

// Each name in the title (the view's file, a start-up note with its name, the directory a save
// went to) shows at most this many characters: a longer one loses its middle, so that the
// magnification, the rest of the title and the program's name stay in sight.
constexpr std::size_t kTitleNameLength = 64;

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

std::string titletext(const TitleState& state, const std::string& magnification) {
    std::string title;
    if (!state.startnote.empty()) title += titlename(state.startnote) + " | ";
    title += state.fromfile ? titlename(lastpart(state.viewfile)) : std::string("built-in view");
    title += " | " + magnification;
    if (!state.savedfile.empty()) title += " | saved " + titlesavedfile(state.savedfile);
    if (state.held) title += " | held: Space goes on";
    return title + " - QUOR";
}
