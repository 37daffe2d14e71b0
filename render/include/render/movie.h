// Zoom movies: the frames from one view into another, each a PNG put in place whole as it is
// done (or, with --resume, kept when it is there whole already), or one y4m stream; with a
// progress bar and the time left on a terminal.
#pragma once

#include <string>

#include "engine/viewrecord.h"
#include "render/options.h"

/// Why a movie stopped: the line quor-render shows after its name, and whether it is a usage
/// error (what was asked cannot be had, status 2) rather than a failure to write (status 1).
struct MovieFailure {
    std::string message;
    bool usage = false;
};

/// Frames options.first to options.last of the movie zooming from from into to (both as read,
/// widened by --fit here), written as options say. Every frame's view is checked before any is
/// written. The progress bar is drawn when standard error is a terminal. False with why in
/// failure; the outputs not yet in place are then the caller's to discard.
bool rendermovie(const RenderOptions& options, ViewRecord from, ViewRecord to,
                 MovieFailure& failure);
