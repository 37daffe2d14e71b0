// The zoom movie's loop: the frames checked, their costs sampled for the time left, then each
// computed and written in turn.
#include "render/movie.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/viewpicture.h"
#include "engine/zoomframes.h"
#include "platform/files.h"
#include "platform/outputs.h"
#include "platform/png.h"
#include "render/progress.h"
#include "render/y4m.h"
#include "userfiles/viewfile.h"

namespace {

// Whether name holds the PNG that frame's view gives at width x height already, whole: a
// regular file with that view in its chunk, and a whole PNG of that size (every chunk's check
// right, the image data all its rows, the end there). Anything less, whatever damaged it, is
// rendered again.
bool framedone(const std::string& name, const ViewRecord& frame, int width, int height) {
    ViewRecord found;
    std::string unused;
    if (!readviewfile(name, found, unused) || encodeview(found) != encodeview(frame)) {
        return false;
    }
    platform::FileKind kind = platform::FileKind::none;
    std::FILE* file = platform::openregularfile(name, kind);
    if (file == nullptr) return false;
    const bool whole = platform::pngwhole(file, width, height, unused);
    std::fclose(file);
    return whole;
}

// A frame of the movie's size and format where every point escapes at once, thrown away: what
// a frame takes besides its points.
void writeblankframe(const RenderOptions& options) {
    const ViewRecord outside = {{10, 11, 11, 10}, 2.0f};
    std::FILE* nowhere = std::fopen("/dev/null", "wb");
    if (nowhere == nullptr) return;
    std::string unused;
    if (options.format == FrameFormat::y4m) {
        writey4mframe(
            outside, options.width, options.height, options.threads, nowhere, false,
            [](int, int) {}, unused);
    } else {
        writeviewpicture(outside, options.width, options.height, options.threads, nowhere, nullptr,
                         {}, unused);
    }
    std::fclose(nowhere);
}

bool cannotwrite(const std::string& name, const std::string& error, MovieFailure& failure) {
    failure = {"cannot write '" + name + "': " + error, false};
    return false;
}

}  // namespace

// One frame at a time, each put in place whole as it is done.
bool rendermovie(const RenderOptions& options, ViewRecord from, ViewRecord to,
                 MovieFailure& failure) {
    if (options.fit) {
        from = fitview(from, options.width, options.height);
        to = fitview(to, options.width, options.height);
    }
    std::string error;
    if (options.frames > 1 && !zoomable(from, to, error)) {
        failure = {"cannot zoom: " + error, false};
        return false;
    }
    // Every frame's view must read back, checked before any is written: a frame past the edges
    // would be rendered and then refused, and rendered again by every --resume.
    for (int i = options.first; i <= options.last; ++i) {
        if (!readsback(zoomframe(from, to, i, options.frames), error)) {
            failure = {"frame " + std::to_string(i) +
                           " would be a view past what a view may hold (" + error + ")",
                       true};
            return false;
        }
    }

    const platform::FileSizeSignalIgnored quiet;
    const bool showprogress = isatty(STDERR_FILENO) != 0;
    const int count = options.last - options.first + 1;
    std::vector<double> work(static_cast<std::size_t>(count), 1.0);
    double overhead = 0;
    if (showprogress) {
        // A deep frame costs many times a shallow one: the time left weighs each frame by what
        // a sample of it takes (some dozens of frames sampled, a few frames' work), beside what
        // any frame takes, measured on one where every point escapes at once. A frame there
        // already is taken to be done.
        work = partcosts(count, [&](int k) {
            return samplecost(zoomframe(from, to, options.first + k, options.frames), options.width,
                              options.height);
        });
        struct stat status;
        for (int k = 0; options.resume && k < count; ++k) {
            if (stat(options.pattern.name(options.first + k).c_str(), &status) == 0) work[k] = 0;
        }
        overhead = leasttime([&] { writeblankframe(options); });
    }
    ProgressBar progress(work, overhead, "frames");
    if (showprogress) progress.update(0);
    platform::OutputFile stream;
    if (options.format == FrameFormat::y4m &&
        !platform::openoutput(options.output, stream, error)) {
        return cannotwrite(options.output, error, failure);
    }
    for (int i = options.first; i <= options.last; ++i) {
        const ViewRecord frame = zoomframe(from, to, i, options.frames);
        const int done = i - options.first;
        const auto rowsdone = [&](int row, int rows) {
            if (showprogress) progress.update(done, row, rows);
        };
        if (options.format == FrameFormat::y4m) {
            if (!writey4mframe(frame, options.width, options.height, options.threads, stream.file,
                               i == options.first, rowsdone, error)) {
                return cannotwrite(options.output, error, failure);
            }
        } else {
            const std::string name = options.pattern.name(i);
            if (!(options.resume && framedone(name, frame, options.width, options.height))) {
                // A frame named by its number is a whole file: a FIFO or a device in its place
                // could hold the run up for ever or take a part of the movie.
                platform::OutputFile png;
                const platform::SpecialFiles special = options.pattern.numbered
                                                           ? platform::SpecialFiles::refused
                                                           : platform::SpecialFiles::through;
                if (!platform::openoutput(name, png, error, special)) {
                    return cannotwrite(name, error, failure);
                }
                if (writeviewpicture(frame, options.width, options.height, options.threads,
                                     png.file, nullptr, rowsdone, error) != PictureFailure::none) {
                    return cannotwrite(name, error, failure);
                }
                const platform::OutputFile* failed = nullptr;
                if (!platform::commitoutputs({&png}, &failed, error)) {
                    return cannotwrite(name, error, failure);
                }
            }
        }
        if (showprogress) progress.update(i - options.first + 1);
    }
    if (options.format == FrameFormat::y4m) {
        const platform::OutputFile* failed = nullptr;
        if (!platform::commitoutputs({&stream}, &failed, error)) {
            return cannotwrite(options.output, error, failure);
        }
    }
    return true;
}
