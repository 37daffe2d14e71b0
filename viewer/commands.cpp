// The command table: each key and click, the frames and pause of the view commands, the
// readout and the status line.
#include "viewer/commands.h"

#include <cmath>
#include <cstring>

#include "engine/powers.h"
#include "exits.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/pckeys.h"
#include "statusstrip.h"
#include "support/mouse.h"
#include "viewer/rangefile.h"
#include "viewer/view.h"

namespace {

// Key codes: a character, or a function key's scan code minus 256.
enum : std::int16_t {
    kBackspace = 8,
    kTab = 9,
    kEsc = 27,
    kSpace = 32,
    kF2 = platform::kScanF2 - 256,
    kShiftF2 = platform::kScanShiftF2 - 256,
    kF5 = platform::kScanF5 - 256,
    kF6 = platform::kScanF6 - 256,
    kF7 = platform::kScanF7 - 256,
    kF10 = platform::kScanF10 - 256,
};

// Rests between passes that find nothing to do.
constexpr unsigned kBriskRestMs = 1;
constexpr unsigned kStillRestMs = 4;
constexpr int kBriskPasses = 250;  // still passes before the longer rest

// 68 characters. The byte 127 stands before the labels of the width and the height; the
// literal is split after each \x7F so that no letter that follows is read into the escape.
constexpr char kStatusFormat[] =
    "X-Min: %.8Lg   Y-Min: %.8Lgi   \x7F"
    "X: %.8Lg   \x7F"
    "Y: %.8Lgi   Zoom: %.*lfX";
static_assert(sizeof kStatusFormat - 1 == 68);

// Past 4^512, which is no double, the magnification is shown as a power of 4.
constexpr char kStatusPowerFormat[] =
    "X-Min: %.8Lg   Y-Min: %.8Lgi   \x7F"
    "X: %.8Lg   \x7F"
    "Y: %.8Lgi   Zoom: 4^%.8gX";

// A button held on acts again no sooner than this after the last command of its press,
// whatever the pause after a view command: however short the pause, one click made by hand
// is one command, and a hold repeats no faster than a hand can let go.
constexpr std::uint64_t kHeldRepeatMs = 300;

// Modifiers are those of the moment handleinput takes the mouse: a click's press, carried with
// it, or the present, for a button held on (MouseEvent::shift).
bool held(std::uint8_t shift, std::uint8_t bit) {
    return (shift & bit) != 0;
}

// A command of the latest press was carried out, begun at the time given: the pause after it
// counts toward the wait for the next.
void pressacted(std::uint64_t began) {
    lastpress = {true, true, began};
}

// Whether a button held on may repeat the command of its press now. A press that gave none
// gives none while it is held: a refused Alt-click does not turn into a zoom-in when Alt is let
// go first. (A clock that went back counts as time enough.)
bool repeatdue(std::uint64_t now) {
    if (!lastpress.commanded) return false;
    if (!lastpress.timed) return true;
    return now < lastpress.ms || now - lastpress.ms >= kHeldRepeatMs;
}

// zoom is worked out in extended precision and kept as a float.
float narrowed(Real v) {
    return static_cast<float>(v);
}

// Screen positions worked out in extended precision are truncated toward zero.
int truncated(Real v) {
    return static_cast<int>(v);
}

// A view command takes no edge past what a range file may hold: every view can be saved and
// loaded again, and the picture's first squarings stay within the extended range.
bool withinlimits(Real xmin, Real ymax, Real xmax, Real ymin) {
    using std::fabs;
    using std::islessequal;
    for (const Real edge : {xmin, ymax, xmax, ymin})
        if (!islessequal(fabs(edge), kLargestEdge)) return false;
    return true;
}

// A view command is about to change the view: Backspace comes back to this one.
void beforeviewchange() {
    rememberview();
    title.startnote.clear();  // a view command ends what start-up had to say
}

// Every frame is drawn with the pointer taken away, in the current drawing colour.
void frame(int style, int thickness, int left, int top, int right, int bottom) {
    mouse().visibility(1);
    setlinestyle(style, 0, thickness);
    rectangle(left, top, right, bottom);
}

// The frame stays on the screen for a while; the pointer stays hidden for the new picture.
std::int16_t redrawtail() {
    forgetreadout();
    delay(viewpausems);
    return kRedraw;
}

std::int16_t switchmode(int mode) {
    setgraphmode(mode);
    measurescreen();
    forgetreadout();
    return kRedraw;
}

std::int16_t defaultview() {
    beforeviewchange();
    std::memcpy(&view.xmin, &defaultrange.xmin, sizeof view.xmin);
    std::memcpy(&view.ymax, &defaultrange.ymax, sizeof view.ymax);
    std::memcpy(&view.xmax, &defaultrange.xmax, sizeof view.xmax);
    std::memcpy(&view.ymin, &defaultrange.ymin, sizeof view.ymin);
    zoom = kBuiltinView.zoom;
    title.fromfile = false;
    frame(DOTTED_LINE, THICK_WIDTH, 0, 0, getmaxx(), getmaxy());
    return redrawtail();
}

std::int16_t statusline() {
    const Real width = view.xmax - view.xmin;
    const Real height = view.ymax - view.ymin;
    const Magnification m = magnification();
    if (m.power) {
        printstatus(kStatusPowerFormat, printable(view.xmin), printable(view.ymin),
                    printable(width), printable(height), m.value);
    } else {
        printstatus(kStatusFormat, printable(view.xmin), printable(view.ymin), printable(width),
                    printable(height), m.decimals, m.value);
    }
    forgetreadout();
    return kCarryOn;
}

// The clicked point becomes the centre; width, height and zoom stay. kNoCommand when refused.
std::int16_t recentre(std::int16_t x, std::int16_t y) {
    const Real w = view.xmax - view.xmin;
    const Real h = view.ymax - view.ymin;
    const Real xmin = (x * view.xstep - w / 2.0f) + view.xmin;
    const Real xmax = xmin + w;
    const Real ymax = view.ymax - (y * view.ystep - h / 2.0f);
    const Real ymin = ymax - h;
    if (!withinlimits(xmin, ymax, xmax, ymin)) return kNoCommand;
    beforeviewchange();
    view.xmin = xmin;
    view.xmax = xmax;
    view.ymax = ymax;
    view.ymin = ymin;

    const Real halfw = Real(scrwidth) / 2.0f;
    const Real halfh = Real(scrheight) / 2.0f;
    frame(DOTTED_LINE, THICK_WIDTH, truncated(x - halfw), truncated(y - halfh),
          truncated(x + halfw), truncated(y + halfh));
    return redrawtail();
}

// The coordinates of the clicked point, then once per position while the button is held.
std::int16_t readout(std::int16_t x, std::int16_t y) {
    if (x == lastclickx && y == lastclicky) return kCarryOn;
    lastclickx = x;
    lastclicky = y;
    using std::fabs;
    using std::isless;
    const Real cr = lastclickx * view.xstep + view.xmin;
    const Real ci = view.ymax - lastclicky * view.ystep;
    const char sign = isless(ci, Real(0)) ? '-' : '+';
    printstatus("(%Lg %c %Lgi)", printable(cr), sign, printable(fabs(ci)));
    return kCarryOn;
}

// A view 1/k as wide and high, centred on the clicked point. kNoCommand when refused: near
// the edge of a view at the limits, the new view would reach past them.
std::int16_t zoomin(std::int16_t x, std::int16_t y, std::uint8_t shift) {
    float k;
    float level;
    if (held(shift, platform::kShiftCtrl)) {
        if (held(shift, platform::kShiftLeft) || held(shift, platform::kShiftRight)) {
            k = 16.0f;
            level = narrowed(2.0f + Real(zoom));
        } else {
            k = 8.0f;
            level = narrowed(Real(zoom) + 1.5f);
        }
    } else {
        k = 2.0f;
        level = narrowed(Real(zoom) + 0.5f);
    }
    const float d = 2.0f * k;

    const Real w = scrwidth;
    const Real h = scrheight;
    const Real xmin = (x - w / d) * view.xstep + view.xmin;
    const Real xmax = w * (2.0f * view.xstep) / d + xmin;
    const Real ymax = view.ymax - (y - h / d) * view.ystep;
    const Real ymin = ymax - h * (2.0f * view.ystep) / d;
    if (!withinlimits(xmin, ymax, xmax, ymin)) return kNoCommand;
    beforeviewchange();
    zoom = level;
    view.xmin = xmin;
    view.xmax = xmax;
    view.ymax = ymax;
    view.ymin = ymin;

    frame(SOLID_LINE, NORM_WIDTH, truncated(x - w / d), truncated(y - h / d), truncated(x + w / d),
          truncated(y + h / d));
    return redrawtail();
}

// Width and height double about the unchanged centre. kNoCommand when refused.
std::int16_t zoomout() {
    const Real dw = (view.xmax - view.xmin) * 0.5f;
    const Real dh = (view.ymax - view.ymin) * 0.5f;
    const Real xmin = view.xmin - dw;
    const Real xmax = dw + view.xmax;
    const Real ymax = dh + view.ymax;
    const Real ymin = view.ymin - dh;
    if (!withinlimits(xmin, ymax, xmax, ymin)) return kNoCommand;
    beforeviewchange();
    view.xmin = xmin;
    view.xmax = xmax;
    view.ymax = ymax;
    view.ymin = ymin;
    zoom = narrowed(Real(zoom) - 0.5f);
    frame(DASHED_LINE, NORM_WIDTH, 0, 0, getmaxx(), getmaxy());
    return redrawtail();
}

// Back to the view before the last view command, drawn at once: no frame, no pause. With
// none to go back to, nothing happens, as after Space.
std::int16_t goback() {
    if (!backview()) return kCarryOn;
    forgetreadout();
    return kRedraw;
}

// A view command from the buttons: a press's at once, a held button's once its repeat is due;
// kNoCommand when it does not act. While a held button waits for its repeat, a picture being
// drawn goes on (kCarryOn when drawingon).
template <typename Command>
std::int16_t buttoncommand(bool press, std::uint64_t now, bool drawingon, Command command) {
    if (!press && !repeatdue(now)) return lastpress.commanded && drawingon ? kCarryOn : kNoCommand;
    const std::int16_t result = command();
    if (result != kNoCommand) pressacted(now);
    return result;
}

// While a key that is no command holds the drawing, the title says how it goes on.
class HeldTitle {
  public:
    HeldTitle() = default;
    ~HeldTitle() {
        if (held_) {
            title.held = false;
            showtitle();
        }
    }
    HeldTitle(const HeldTitle&) = delete;
    HeldTitle& operator=(const HeldTitle&) = delete;
    bool holding() const { return held_; }
    void hold() {
        if (held_ || !drawingpicture) return;
        held_ = true;
        title.held = true;
        showtitle();
    }

  private:
    bool held_ = false;
};

}  // namespace

std::int16_t handleinput() {
    HeldTitle heldtitle;
    int stillpasses = 0;
    std::int16_t lastx = -1;
    std::int16_t lasty = -1;
    for (;;) {
        std::int16_t key = 0;
        if (kbhit()) {
            key = static_cast<std::int16_t>(getch());
            if (key == 0) key = static_cast<std::int16_t>(getch() - 256);
        }

        // Keys first; a key that is no command is dropped and the buttons still count.
        switch (key) {
            case kEsc:
                quitprogram(0);
            case kSpace:
                return kCarryOn;
            case kF2:
                saverange();
                return kCarryOn;
            case kShiftF2:
                savepicture();
                return kCarryOn;
            case kF5:
                return switchmode(VGALO);
            case kF6:
                return switchmode(VGAMED);
            case kF7:
                return switchmode(VGAHI);
            case kF10:
                return defaultview();
            case kTab:
                return statusline();
            case kBackspace:
                return goback();
            case 0:
                break;
            default:
                heldtitle.hold();
                break;
        }

        // A click is taken once, with where it was made and the modifiers of its moment (a
        // command key leaves it for a later pass): its first command is the press's. A button
        // held on afterwards is read as it is, at the pointer and with the keys of each pass.
        const MouseEvent pointer = mouse().takeevent();
        const std::int16_t x = pointer.x;
        const std::int16_t y = pointer.y;
        const int left = pointer.buttons & 1;
        const int right = pointer.buttons & 2;
        const std::uint8_t shift = pointer.shift;
        const std::int16_t wheel = pointer.wheel;
        const bool press = pointer.pressed != 0;
        if (press) lastpress = {false, false, 0};
        const std::uint64_t now = platform::backend().nowms();
        const bool drawingon = drawingpicture && !heldtitle.holding();

        // Right before left, and with both down the right button's command alone; zoom-out
        // stops at 0.5X. A view command that would leave the range of a view holds no more
        // than a click that is no command. A readout follows the pointer while the button is
        // held, as soon as it moves.
        std::int16_t result = kNoCommand;
        if (right && held(shift, platform::kShiftCtrl)) {
            result = buttoncommand(press, now, drawingon, [&] { return recentre(x, y); });
        } else if (right) {
            if (press || lastpress.commanded) {
                if (press) pressacted(now);
                return readout(x, y);
            }
        } else if (left && !held(shift, platform::kShiftAlt)) {
            result = buttoncommand(press, now, drawingon, [&] { return zoomin(x, y, shift); });
        } else if (left && std::isgreater(zoom, 1.5f)) {
            result = buttoncommand(press, now, drawingon, [&] { return zoomout(); });
        }
        if (result != kNoCommand) return result;

        // The wheel after the buttons: a step away from the user is a left click at the
        // pointer (Ctrl and Shift choose the factor), one toward it an Alt and left click.
        // However fast it turns, one command: the pause drops the steps that follow.
        if (wheel > 0) result = zoomin(x, y, shift);
        if (result == kNoCommand && wheel < 0 && std::isgreater(zoom, 1.5f)) result = zoomout();
        if (result != kNoCommand) return result;

        // Nothing to do: rest, so that a finished picture costs next to no processor time.
        // A millisecond while the pointer moves; once it has been still for a while, a few,
        // which no click made by hand is short enough to fall between.
        stillpasses = (x == lastx && y == lasty) ? stillpasses + 1 : 0;
        lastx = x;
        lasty = y;
        delay(stillpasses < kBriskPasses ? kBriskRestMs : kStillRestMs);
    }
}
