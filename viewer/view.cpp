// The viewer's state and its values at program load.
#include "viewer/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "engine/powers.h"
#include "platform/backend.h"
#include "platform/graphics.h"

// Holds the view, zoom, screen size and title state that drawing and commands share as globals,
// starting from the built-in view. rememberview pushes the current edges, zoom and file flag onto
// a ring and backview pops them through setview, so the ring is an undo stack of limited depth.
// Title text is worked out afresh from zoom and title on every request.
const Range defaultrange = kBuiltinView.range;

View view = {kBuiltinView.range.xmin,
             kBuiltinView.range.ymax,
             kBuiltinView.range.xmax,
             kBuiltinView.range.ymin,
             0,
             0};
float zoom = kBuiltinView.zoom;
float scrwidth = 0.0f;
float scrheight = 0.0f;
std::int16_t lastclickx = -1;
std::int16_t lastclicky = -1;
LastPress lastpress;
std::string startdir;
std::string progdir;
ViewsDirProblem viewsdirproblem;
bool viewsdirpending = false;
bool viewsinuserdir = false;
unsigned viewpausems = 3000;
TitleState title;
bool drawingpicture = false;

namespace {
// Each view, and whether it is the file's the program started with (for the title), in a
// ring allocated once: memory stays the same however long the session.
struct PastView {
    ViewRecord range;
    bool fromfile;
};
std::unique_ptr<PastView[]> history;
// Also the slot the next rememberview fills.
std::size_t historyend = 0;   // one past the latest
std::size_t historysize = 0;  // views kept

// 4^512 = 2^1024 is past the largest double.
constexpr double kOverflowingPower = 512.0;
}  // namespace

void resetviewstate() {
    view = {defaultrange.xmin, defaultrange.ymax, defaultrange.xmax, defaultrange.ymin, 0, 0};
    zoom = kBuiltinView.zoom;
    scrwidth = 0.0f;
    scrheight = 0.0f;
    forgetreadout();
    lastpress = {};
    startdir.clear();
    progdir.clear();
    viewsdirproblem = {};
    viewsdirpending = false;
    viewsinuserdir = false;
    viewpausems = 3000;
    // Zero size makes old entries unreachable, so the ring itself can stay allocated.
    historyend = 0;
    historysize = 0;
    title = {};
    drawingpicture = false;
}

std::string viewsdirproblemline() {
    const ViewsDirProblem& p = viewsdirproblem;
    if (p.dir.empty()) return "no directory for saved views: " + p.reason;
    return "cannot use " + p.dir + " for saved views: " + p.reason;
}

void measurescreen() {
    // The largest coordinate is one less than the size: 639 gives 640.
    scrwidth = static_cast<float>(static_cast<std::int16_t>(getmaxx() + 1));
    scrheight = static_cast<float>(static_cast<std::int16_t>(getmaxy() + 1));
}

void forgetreadout() {
    lastclickx = -1;
    lastclicky = -1;
}

ViewRecord currentview() {
    return {{view.xmin, view.ymax, view.xmax, view.ymin}, zoom};
}

void rememberview() {
    if (!history) history = std::make_unique<PastView[]>(kViewHistory);
    history[historyend] = {currentview(), title.fromfile};
    historyend = (historyend + 1) % kViewHistory;
    // Once full, the size stays put and each new view overwrites the oldest.
    historysize = std::min(historysize + 1, kViewHistory);
}

bool backview() {
    // Also covers a ring not yet allocated.
    if (historysize == 0) return false;
    // Adding kViewHistory first keeps the unsigned index from going below zero: from 0 it steps to
    // kViewHistory - 1.
    historyend = (historyend + kViewHistory - 1) % kViewHistory;
    --historysize;
    const ViewRecord& last = history[historyend].range;
    title.fromfile = history[historyend].fromfile;
    setview(last);
    return true;
}

// Leaves xstep and ystep alone; drawfractal sets them from the new edges.
void setview(const ViewRecord& record) {
    view.xmin = record.range.xmin;
    view.ymax = record.range.ymax;
    view.xmax = record.range.xmax;
    view.ymin = record.range.ymin;
    zoom = record.zoom;
}

Magnification magnification() {
    const double exponent = static_cast<double>(Real(zoom) - 2.0f);
    // From here powerof4 would overflow a double, so the exponent itself is returned and shown, as
    // in 4^512X.
    if (std::isgreaterequal(exponent, kOverflowingPower)) return {true, 0, exponent};
    // Zoom 2 is 1X and each further level is four times larger: 5 gives 64X. Below 2 the value is
    // a fraction, so one decimal is kept: 1.5 gives 0.5X.
    return {false, std::isless(zoom, 2.0f) ? 1 : 0, powerof4(exponent)};
}

std::string magnificationtext() {
    const Magnification m = magnification();
    char text[400];  // 4^511 has 308 digits
    if (m.power) {
        std::snprintf(text, sizeof text, "4^%.8gX", m.value);
    } else {
        std::snprintf(text, sizeof text, "%.*fX", m.decimals, m.value);
    }
    return text;
}

std::string windowtitletext() {
    return titletext(title, magnificationtext());
}

void showtitle() {
    platform::backend().windowtitle(windowtitletext());
}
