// quor-render: the viewer's picture of a view at any size, written to a PNG (and the escape
// counts to a PGM) row by row as the rows are finished, on every core; and zoom movies, one
// PNG per frame or one YUV4MPEG2 stream (render/movie.h). What the program itself does: the
// command line's answers, the VIEW looked for as the viewer does, the signals and messages.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "engine/viewpicture.h"
#include "engine/zoomframes.h"
#include "platform/outputs.h"
#include "platform/system.h"
#include "render/movie.h"
#include "render/options.h"
#include "render/progress.h"
#include "userfiles/viewfile.h"
#include "userfiles/viewsdir.h"

namespace {

// Called while the options are parsed, before any output is opened, so unlike fail it has nothing
// to discard.
[[noreturn]] void usageerror(const std::string& message) {
    std::fprintf(stderr, "quor-render: %s\nTry 'quor-render --help'.\n",
                 platform::visiblename(message).c_str());
    std::exit(2);
}

extern "C" void onsignal(int signal) {
    platform::discardoutputs();
    if (progressshown.load()) {
        // write rather than stdio: the interrupted thread may hold the lock on stderr, and fputc
        // could then wait for ever.
        const char newline = '\n';
        (void)!write(STDERR_FILENO, &newline, 1);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending until the return and
    // then meets the default action. The process therefore ends by the signal itself, and its
    // parent sees that in the exit status.
    raise(signal);
}

// Every signal whose default action ends the process, but SIGXFSZ (ignored while the outputs
// are written): the temporaries go first.
void installsignalhandlers() {
    for (const int signal : platform::endingsignals()) {
        if (signal == SIGXFSZ) continue;
        struct sigaction old {};
        // A signal that was ignored at the start, such as SIGHUP under nohup, stays ignored, so
        // that the run goes on.
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onsignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// A message naming what went wrong, with whatever a name in it holds made visible.
[[noreturn]] void fail(const std::string& message) {
    // Callers build the message, strerror text included, before the call, so nothing done here can
    // change the errno it reports.
    platform::discardoutputs();
    if (progressshown.load()) std::fputc('\n', stderr);
    std::fprintf(stderr, "quor-render: %s\n", platform::visiblename(message).c_str());
    std::exit(1);
}

[[noreturn]] void cannotuse(const std::string& name, const std::string& error) {
    fail("cannot use '" + name + "' as a view: " + error);
}

// The view a name gives, looked for by the viewer's names: in the directory of saved views, as
// the viewer finds it (none when it has none), then as typed from the working directory. The
// failure names the file found when it is no view, or the name as given when nothing is found.
ViewRecord readview(const std::string& name) {
    if (name.empty()) return kBuiltinView;
    std::string views = viewsdirectory(QUOR_INSTALL_BINDIR);
    const ViewsDirState state = views.empty() ? ViewsDirState::unusable : viewsdirstate(views);
    if (state == ViewsDirState::unusable) views.clear();
    const ViewFound found = findview(
        viewcandidates(views, state == ViewsDirState::ready, platform::currentdir(), name));
    // The file in full, unless it is the name as given.
    const ViewCandidate& file = found.file;
    if (found.outcome == ViewFound::Outcome::unusable) {
        cannotuse(file.typed ? name : file.name, found.error);
    }
    if (found.outcome == ViewFound::Outcome::missing) cannotuse(name, found.error);
    return found.record;
}

}  // namespace

int main(int argc, char** argv) {
    if (!platform::openstandarddescriptors()) {
        std::fprintf(stderr, "quor-render: cannot open /dev/null: %s\n", std::strerror(errno));
        return 1;
    }
    const RenderOptions options = parserenderoptions(argc, argv);
    if (!options.error.empty()) usageerror(options.error);
    if (options.help) {
        std::fputs(kRenderUsage, stdout);
        return 0;
    }
    if (options.version) {
        std::puts("quor-render " QUOR_VERSION);
        return 0;
    }
    if (options.movie) {
        const ViewRecord from = readview(options.from);
        const ViewRecord to = readview(options.view);
        installsignalhandlers();
        MovieFailure failure;
        if (rendermovie(options, from, to, failure)) return 0;
        if (failure.usage) usageerror(failure.message);
        fail(failure.message);
    }

    ViewRecord chosen = readview(options.view);
    std::string error;
    if (options.fit) {
        chosen = fitview(chosen, options.width, options.height);
        if (!readsback(chosen, error)) {
            usageerror("--fit would widen the view past what a view may hold (" + error +
                       "): the picture could not be opened again");
        }
    }

    installsignalhandlers();
    const platform::FileSizeSignalIgnored quiet;
    platform::OutputFile png, counts;
    if (!platform::openoutput(options.output, png, error)) {
        fail("cannot write '" + options.output + "': " + error);
    }
    if (!options.counts.empty() && !platform::openoutput(options.counts, counts, error)) {
        fail("cannot write '" + options.counts + "': " + error);
    }

    const bool showprogress = isatty(STDERR_FILENO) != 0;
    std::unique_ptr<ProgressBar> progress;
    const PictureFailure failure = writeviewpicture(
        chosen, options.width, options.height, options.threads, png.file, counts.file,
        [&](int done, int rows) {
            if (!showprogress) return;
            if (!progress) {
                progress = std::make_unique<ProgressBar>(std::vector<double>(rows, 1.0), 0, "rows");
            }
            progress->update(done);
        },
        error);
    if (failure == PictureFailure::png) fail("cannot write '" + options.output + "': " + error);
    if (failure == PictureFailure::counts) fail("cannot write '" + options.counts + "': " + error);
    const platform::OutputFile* failed = nullptr;
    if (!platform::commitoutputs({&png, &counts}, &failed, error)) {
        fail("cannot write '" + failed->name + "': " + error);
    }
    return 0;
}
