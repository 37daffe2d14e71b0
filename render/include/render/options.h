// quor-render's command line: the options of one picture and of a zoom movie, read and judged
// before anything is computed or written, so that a usage error costs nothing.
#pragma once

#include <string>

/// How a movie's frames are written: one PNG each, or one YUV4MPEG2 stream.
enum class FrameFormat { png, y4m };

/// An output name with at most one frame number in it, printf-style (%d, %5d, %05d; %% is
/// a percent sign).
struct FramePattern {
    std::string before, after;
    bool numbered = false;
    bool zeros = false;
    int width = 0;

    /// The name of a frame (0 or more): the number padded to width, so that frames never share
    /// a name, whatever the width.
    std::string name(int frame) const;
};

struct RenderOptions {
    bool help = false;     // --help: the usage on standard output, status 0
    bool version = false;  // --version
    std::string error;     // a usage error: the line shown after "quor-render: ", status 2
    int width = 640;
    int height = 480;
    int threads = 0;
    std::string view;
    std::string output = "quor.png";
    std::string counts;
    bool fit = false;
    // A movie: any of the movie's options given.
    bool movie = false;
    int frames = 1;
    std::string from;
    int first = 0, last = -1;  // the frames to render
    FrameFormat format = FrameFormat::png;
    bool resume = false;
    FramePattern pattern;
};

/// Reads argv[1..argc-1] as quor-render does: an argument that starts with "--" (or is -o or
/// -h) is an option until "--" ends them, any other is the VIEW. The first usage error found
/// ends the reading with error set; so do --help and --version.
RenderOptions parserenderoptions(int argc, char** argv);

/// What --help prints.
extern const char kRenderUsage[];
