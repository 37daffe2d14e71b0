// The whole program on the test double, driven by a script made from the input: keys (the
// commands and others), pointer moves, buttons and modifiers, at chosen keyboard polls or
// clock times, so that they land while a picture is drawn, during the pause after a view
// command, or while a finished picture waits. It may start from a range file. The screen is a
// half to a sixteenth of each mode's size, so that a run sees whole pictures in milliseconds.
// A run ends with Esc, when the script runs dry, or before a row its budget cannot pay for.
// At every poll the view must be one a range file may hold; after Esc the goodbye banner and
// the start directory; every saved file must load again.
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "common.h"
#include "engine/escape.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/system.h"
#include "support/mouse.h"
#include "tests/support/memory_backend.h"
#include "viewer/rangefile.h"
#include "viewer/renderer.h"
#include "viewer/startup.h"
#include "viewer/view.h"

namespace fs = std::filesystem;

namespace {

// What a run may spend, in nanoseconds of this build as the costs below count them: a few
// pictures on the small screens, a few rows of the deepest ones.
constexpr double kRunBudget = 30e6;
// What a pixel costs: drawing it, and each iteration of its orbit; far more where the orbit
// falls below the extended range's normal numbers, where the unit takes each operation slowly.
constexpr double kDrawCost = 60;
constexpr double kIterationCost = 3;
constexpr double kUnderflowingIterationCost = 150;
// Below this a nonzero edge or step puts some orbits below the normal range (their squares
// pass 1e-4932).
constexpr long double kUnderflowingView = 1e-2000L;

// The screen is each mode's size divided by one of these, chosen by the input.
constexpr int kScreenDivisors[4] = {8, 16, 4, 2};

struct BudgetSpent {};

bool loadable(const unsigned char* bytes, std::size_t size) {
    ViewRecord parsed{};
    std::string error;
    return decodeview(bytes, size, parsed, error);
}

// The most a pixel of the current view can cost: every orbit counted at the limit.
double pixelcost() {
    const platform::FpuTrapsOff masked;  // the fuzzer's own arithmetic
    const ViewRecord r = currentview();
    const Real steps[] = {(r.range.xmax - r.range.xmin) / Real(scrwidth),
                          (r.range.ymax - r.range.ymin) / Real(scrheight)};
    bool underflows = false;
    for (const Real v :
         {r.range.xmin, r.range.ymax, r.range.xmax, r.range.ymin, steps[0], steps[1]}) {
        const long double size = printable(v < 0 ? -v : v);
        if (size != 0 && !(size >= kUnderflowingView)) underflows = true;
    }
    return kDrawCost +
           (maxiterfor(zoom) + 1.0) * (underflows ? kUnderflowingIterationCost : kIterationCost);
}

// The test double on a smaller screen, with a price on the pixels drawn: the drawing thread
// polls once a row, and a row the budget cannot pay for ends the run before it is computed.
class Machine : public platform::MemoryBackend {
  public:
    explicit Machine(int divisor) : divisor_(divisor) {}

    void opengraphics() override {
        MemoryBackend::opengraphics();
        shrink();
    }
    void screenresized() override {
        MemoryBackend::screenresized();
        shrink();
    }

    void polled() override {
        const ViewBytes now = encodeview(currentview());
        if (!loadable(now.data(), now.size()))
            fuzz::failed("a command made a view no file may hold");
        spent_ += static_cast<double>(putpixelcalls - paid_) * pixelcost_;
        paid_ = putpixelcalls;
        pixelcost_ = pixelcost();
        if (spent_ + scrwidth * pixelcost_ > kRunBudget) throw BudgetSpent{};
        MemoryBackend::polled();
    }

  private:
    void shrink() {
        platform::Screen& s = platform::screen();
        s.width = s.width / divisor_;
        s.height = s.height / divisor_;
    }

    int divisor_;
    double spent_ = 0.0;
    long paid_ = 0;
    double pixelcost_ = kDrawCost;
};

// Gaps between events, in polls or milliseconds: mostly short, sometimes a whole picture.
constexpr int kGaps[16] = {0, 1, 2, 3, 5, 8, 13, 20, 30, 50, 80, 120, 200, 300, 500, 800};

constexpr int kKeys[][2] = {
    {27, 1},   {32, 57}, {0, 60}, {0, 63}, {0, 64}, {0, 65},   {0, 68},  {9, 15},
    {'a', 30}, {13, 28}, {0, 59}, {0, 72}, {8, 14}, {'x', 45}, {0, 133}, {'2', 3},
};

void script(Machine& m, fuzz::Bytes& in) {
    int poll = 0;
    std::uint64_t ms = 0;
    while (in.left() >= 3) {
        const std::uint8_t kind = in.byte();
        const std::uint8_t a = in.byte();
        const std::uint8_t b = in.byte();
        std::function<void()> action;
        switch (kind & 7) {
            case 0:
            case 1:
            case 2: {
                const int* key = kKeys[a % 16];
                action = [&m, key] { m.typekey(key[0], key[1]); };
                break;
            }
            case 3:
                action = [&m, a, b] {
                    const platform::Screen& s = platform::screen();
                    m.movepointer(a * s.width / 256, b * s.height / 256);
                };
                break;
            case 4:
            case 5:
                action = [&m, a] { m.setbuttons(a & 7); };
                break;
            default:
                action = [&m, a] { m.setshift(a & 15); };
                break;
        }
        // Half the events come at a keyboard poll (a row being drawn, a pass of the wait), half
        // at a clock time (which may fall in the pause after a view command).
        if (kind & 8) {
            ms += static_cast<std::uint64_t>(kGaps[kind >> 4]) * 10;
            m.at(ms, std::move(action));
        } else {
            poll += kGaps[kind >> 4];
            m.atpoll(poll, std::move(action));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const std::uint8_t flags = in.byte();

    const fuzz::InScratch scratch;
    resetviewstate();
    resetconsole();
    setrenderthreads(1);
    progdir = fuzz::scratchdir();
    startdir = progdir;

    std::string argv0 = "quor", argument = "START";
    char* argv[] = {argv0.data(), argument.data(), nullptr};
    int argc = 1;
    if (flags & 1) {
        unsigned char file[44];
        in.take(file, sizeof file);
        std::ofstream(progdir + "/START.QRG", std::ios::binary)
            .write(reinterpret_cast<const char*>(file), sizeof file);
        argc = 2;
    } else if (flags & 2) {
        argc = 2;  // not found: the message and the wait for a key
    }

    Machine machine(kScreenDivisors[flags >> 4 & 3]);
    machine.idlepolls = 600;  // after the last event: time for a picture to end and wait
    machine.idlelimitms = 10'000;
    if (flags & 4) machine.typetext('k');
    if (flags & 8) machine.typekey(0, 63);  // F5 before the first row: cheaper pictures
    script(machine, in);

    startmouse();
    int status = -1;
    {
        const fuzz::ProgramTraps traps;
        try {
            quormain(argc, argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        } catch (const platform::ScriptExhausted&) {
        } catch (const BudgetSpent&) {
        }
    }
    stopmouse();

    if (status != -1) {
        if (status != 0) fuzz::failed("the program ended with a status other than Esc's 0");
        if (machine.textoutput.find("Thanks for using QUOR") == std::string::npos)
            fuzz::failed("Esc without the goodbye banner");
        if (platform::currentdir() != startdir) fuzz::failed("Esc left another directory current");
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(progdir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("QUOR", 0) != 0) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), {});
        if (bytes.size() != 44 ||
            !loadable(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
            fuzz::failed("F2 saved a file that does not load");
    }
    return 0;
}
