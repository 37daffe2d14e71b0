// The viewer's state and its values at program load.
#include "viewer/view.h"

#include <cmath>
#include <cstdio>
#include <deque>

#include "engine/powers.h"
#include "platform/graphics.h"
#include "viewer/title.h"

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
std::string startdir;
std::string progdir;
std::string viewsdirproblem;
bool viewsdirpending = false;
bool viewsinuserdir = false;
unsigned viewpausems = 3000;

namespace {
// Each view with the name of the file it came from, for the title; oldest first.
struct PastView {
    RangeRecord range;
    std::string file;
};
std::deque<PastView> history;

// 4^512 = 2^1024 is past the largest double.
constexpr double kOverflowingPower = 512.0;
}  // namespace

void resetviewstate() {
    view = {defaultrange.xmin, defaultrange.ymax, defaultrange.xmax, defaultrange.ymin, 0, 0};
    zoom = kBuiltinView.zoom;
    scrwidth = 0.0f;
    scrheight = 0.0f;
    forgetreadout();
    startdir.clear();
    progdir.clear();
    viewsdirproblem.clear();
    viewsdirpending = false;
    viewsinuserdir = false;
    viewpausems = 3000;
    history.clear();
    resettitle();
}

void measurescreen() {
    scrwidth = static_cast<float>(static_cast<std::int16_t>(getmaxx() + 1));
    scrheight = static_cast<float>(static_cast<std::int16_t>(getmaxy() + 1));
}

void forgetreadout() {
    lastclickx = -1;
    lastclicky = -1;
}

RangeRecord currentrange() {
    return {{view.xmin, view.ymax, view.xmax, view.ymin}, zoom};
}

void rememberview() {
    if (history.size() == kViewHistory) history.pop_front();
    history.push_back({currentrange(), titleviewfile()});
}

bool backview() {
    if (history.empty()) return false;
    const RangeRecord& last = history.back().range;
    titleview(history.back().file);
    view.xmin = last.range.xmin;
    view.ymax = last.range.ymax;
    view.xmax = last.range.xmax;
    view.ymin = last.range.ymin;
    zoom = last.zoom;
    history.pop_back();
    return true;
}

Magnification magnification() {
    const double exponent = static_cast<double>(Real(zoom) - 2.0f);
    if (std::isgreaterequal(exponent, kOverflowingPower)) return {true, 0, exponent};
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
