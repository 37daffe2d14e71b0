// The commands on any view a range file may hold, with the program's floating-point traps on:
// the status line (Tab) and the readout (right click) for any edges, zoom level, screen mode
// and pointer position, and sequences of zoom-in, zoom-out, recentre and F10 from there. After
// every command the view must still be one the range-file loader would take, so that no chain
// of commands leads to a view that could trap.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "common.h"
#include "platform/graphics.h"
#include "platform/keybuffer.h"
#include "support/mouse.h"
#include "tests/support/memory_backend.h"
#include "viewer/commands.h"
#include "viewer/rangefile.h"
#include "viewer/view.h"

namespace {

constexpr int kLeft = 1, kRight = 2;
constexpr std::uint8_t kCtrl = 4, kAlt = 8;
constexpr int kTab = 9, kF10 = 68;

// The steps as the renderer sets them at the start of each picture.
void setsteps() {
    view.xstep = (view.xmax - view.xmin) / scrwidth;
    view.ystep = (view.ymax - view.ymin) / scrheight;
}

void checkview(const char* after) {
    ViewRecord parsed{};
    std::string error;
    const ViewBytes b = encodeview(currentview());
    if (!decodeview(b.data(), b.size(), parsed, error)) {
        std::string what = std::string("after ") + after + ": " + error;
        fuzz::failed(what.c_str());
    }
}

void checkstrip(const platform::MemoryBackend& m, const char* starts) {
    const char* text = m.lasttext.c_str();
    if (std::strlen(text) > 256) fuzz::failed("the status strip overflowed gprintf's buffer");
    if (std::strncmp(text, starts, std::strlen(starts)) != 0)
        fuzz::failed("the status strip shows something else");
}

// One command, handed in as the machine's state; the wait gives up when nothing happens.
std::int16_t command(platform::MemoryBackend& m) {
    try {
        return handleinput();
    } catch (const platform::ScriptExhausted&) {
        m.setbuttons(0);
        m.setshift(0);
        platform::keybufferclear();
        return kNoCommand;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    unsigned char file[44];
    in.take(file, sizeof file);
    ViewRecord start{};
    std::string error;
    if (!decodeview(file, sizeof file, start, error)) return -1;  // never loaded

    platform::MemoryBackend m;
    m.idlepolls = 100;  // a refused command waits for a while, then the run goes on
    resetviewstate();
    view = {start.range.xmin, start.range.ymax, start.range.xmax, start.range.ymin, 0, 0};
    zoom = start.zoom;
    startmouse();
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    mouse().setmode(2);

    {
        const fuzz::ProgramTraps traps;
        setgraphmode(in.below(3));
        scrwidth = static_cast<float>(getmaxx() + 1);
        scrheight = static_cast<float>(getmaxy() + 1);
        setsteps();
        mouse().show();

        for (int n = 0; n < 64 && !in.empty(); ++n) {
            const std::uint8_t what = in.byte();
            m.movepointer(in.below(getmaxx() + 1), in.below(getmaxy() + 1));
            m.setshift(what >> 4);
            const char* name = "";
            std::int16_t result = kNoCommand;
            switch (what & 7) {
                case 0:
                    name = "Tab";
                    m.typekey(kTab);
                    result = command(m);
                    checkstrip(m, "X-Min: ");
                    break;
                case 1:
                    name = "F10";
                    m.typekey(0, kF10);
                    result = command(m);
                    break;
                case 2:
                    name = "a right click";  // readout, or recentre with Ctrl
                    m.setbuttons(kRight);
                    result = command(m);
                    if (result == kCarryOn) checkstrip(m, "(");
                    break;
                case 3:
                    name = "Ctrl and a right click";
                    m.setshift(static_cast<std::uint8_t>(what >> 4 | kCtrl));
                    m.setbuttons(kRight);
                    result = command(m);
                    break;
                case 4:
                    name = "Alt and a left click";
                    m.setshift(static_cast<std::uint8_t>(what >> 4 | kAlt));
                    m.setbuttons(kLeft);
                    result = command(m);
                    break;
                default:
                    name = "a left click";  // zoom in or out by the modifiers
                    m.setbuttons(kLeft);
                    result = command(m);
                    break;
            }
            m.setbuttons(0);
            platform::keybufferclear();
            if (!std::isfinite(zoom)) fuzz::failed("the zoom level is no longer finite");
            checkview(name);
            if (result == kRedraw) {
                setsteps();
                mouse().show();
            }
        }
    }
    stopmouse();
    return 0;
}
