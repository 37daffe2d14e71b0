// The window's title, which tells what happens without drawing on the emulated screen: the
// view's name and magnification, the last save, a held drawing, a VIEW that could not be used.
#pragma once

#include <string>

/// The file the view came from (as loaded), or empty for the built-in view.
void titleview(const std::string& file);
/// Whether the view is the loaded file's (or, after F10, the built-in one).
bool titlefromfile();
void titlesetfromfile(bool fromfile);
/// What start-up could not do with the VIEW given, shown until the first view command.
void titlestartnote(const std::string& note);
/// The file the last save wrote; empty once a new picture starts.
void titlesaved(const std::string& file);
/// Whether a key that is no command holds the drawing.
void titleheld(bool held);
/// A view command changed the view: the start-up note goes.
void titleviewchanged();

/// The title as it stands now, and the same given to the window.
std::string windowtitletext();
void showtitle();

/// Back to the state at program load (for tests).
void resettitle();
