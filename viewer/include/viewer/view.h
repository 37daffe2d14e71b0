// The viewer's state, shared by every part of the program: the rectangle of the plane on
// the screen, the zoom level, the screen size, the last readout position, the built-in
// default view, the directories and what the window's title shows, which is given to the
// window from here. All plane values are 80-bit extended reals (Real).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/viewrecord.h"
#include "viewer/title.h"

/// The view on the screen: the four edges in the order of a range file, then the distances
/// between neighbouring pixel columns and rows, which each picture sets from the screen size.
struct View {
    Real xmin, ymax, xmax, ymin;
    Real xstep, ystep;
};

extern View view;
extern float zoom;      // magnification 4^(zoom - 2)
extern float scrwidth;  // screen size in pixels
extern float scrheight;
extern std::int16_t lastclickx;  // where the last coordinate readout was taken; -1 for none
extern std::int16_t lastclicky;
/// The latest press of a mouse button that the commands took, for a button held on from it:
/// whether it gave a command (only such a press goes on acting while it is held) and when the
/// last command of it was carried out (the back end's clock, ms), if it gave one yet.
struct LastPress {
    bool commanded = true;  // before any press, a button found down acts
    bool timed = false;
    std::uint64_t ms = 0;
};
extern LastPress lastpress;
extern const Range defaultrange;  // the edges F10 brings back
extern std::string startdir;      // the current directory when the program started
/// The program's own directory (or the user's directory for views), current from start-up
/// on; empty when no directory for views could be had, and viewsdirproblem says why.
extern std::string progdir;
/// Why the directory for views could not be had: the directory (empty when none could even be
/// named) and the reason; no reason while there is no problem.
struct ViewsDirProblem {
    std::string dir;
    std::string reason;
};
extern ViewsDirProblem viewsdirproblem;
/// The problem in a line: "cannot use DIR for saved views: REASON", or "no directory for saved
/// views: REASON" when there is no DIR.
std::string viewsdirproblemline();
/// progdir is the per-user directory for views, not made yet: the program still runs in the
/// directory it was started from, and each save tries to make it until one can.
extern bool viewsdirpending;
/// progdir is the user's directory for views, not the program's own.
extern bool viewsinuserdir;
/// The pause after a view command, in milliseconds: 3000, or what --pause asked for.
extern unsigned viewpausems;
/// What the window's title shows besides the magnification.
extern TitleState title;
/// Whether the rows of a picture are being drawn (and not yet complete): the renderer's, from
/// the first row to the last; the commands that come meanwhile ask.
extern bool drawingpicture;

/// Back to the values at program load (for tests that run the program more than once).
void resetviewstate();

/// scrwidth and scrheight from the graphics mode in force: getmaxx() + 1 and getmaxy() + 1,
/// as 16-bit integers converted exactly.
void measurescreen();

/// No readout on the screen any more: the next one is drawn wherever the pointer is.
void forgetreadout();

/// The view's edges and zoom level, as a range file holds them.
ViewRecord currentview();

/// The magnification 4^(zoom - 2) as the status line shows it: one decimal below 1X, none
/// from 1X up; past 4^512, which is no double, as the power of 4 (value is then the exponent).
struct Magnification {
    bool power;
    int decimals;
    double value;
};
Magnification magnification();
/// The same as text: "1X", "0.5X", "4^600X".
std::string magnificationtext();

/// The window's title as it stands now (titletext of title and the magnification), and the
/// same given to the window.
std::string windowtitletext();
void showtitle();

/// The views before the view commands, for Backspace: the latest kViewHistory of them.
constexpr std::size_t kViewHistory = 10'000;
/// Keeps the current view and zoom level before a view command changes them.
void rememberview();
/// Back to the view remembered last, which is then forgotten; false when there is none.
bool backview();
/// Makes the range and zoom level of record the view.
void setview(const ViewRecord& record);
