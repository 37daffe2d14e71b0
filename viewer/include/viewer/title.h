// The window's title, which tells what happens without drawing on the emulated screen: the
// view's name and magnification, the last save, a held drawing, a VIEW that could not be used.
// Made of what it shows, given as data: the viewer keeps the state (viewer/view.h).
#pragma once

#include <string>

/// What the title shows besides the magnification.
struct TitleState {
    /// The file the view came from (as loaded), or empty for the built-in view.
    std::string viewfile;
    /// Whether the view is the loaded file's (or, after F10, the built-in one).
    bool fromfile = false;
    /// What start-up could not do with the VIEW given, shown until the first view command.
    std::string startnote;
    /// The file the last save wrote; empty once a new picture starts.
    std::string savedfile;
    /// Whether a key that is no command holds the drawing.
    bool held = false;
};

/// The title of state with the magnification as the status line shows it ("2048X"): the parts
/// joined by " | ", then the program's name.
std::string titletext(const TitleState& state, const std::string& magnification);
