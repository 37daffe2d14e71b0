// A view's picture at any size, written row by row as the rows are finished: the 16-colour PNG
// that carries the view (so that it reopens as one) and, when asked, the escape counts as a PGM.
// The batch renderer and the viewer's picture save share it, so their bytes are the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/viewrecord.h"

/// The rows of view's picture at width x height pixels, in order: each row's palette indices
/// and escape counts are given to row, with the row's number and the picture's size (which
/// picturerows decides). Rows are computed on threads threads (0: one per core). Stops, false,
/// when row returns false.
bool viewpicturerows(
    const ViewRecord& view, int width, int height, int threads,
    const std::function<bool(const std::uint8_t* indices, const std::int32_t* counts, int y,
                             int width, int height, std::int32_t maxiter)>& row);

/// Where writing a picture stopped, if it did.
enum class PictureFailure { none, png, counts };

/// Writes the picture of view at width x height pixels (the sampling of picturerows) as a PNG to
/// png and, when counts is not null, the escape counts as a binary PGM (samples of one byte
/// when the largest value, maxiter + 1, fits one, else two, big-endian). Rows are computed on
/// threads threads (0: one per core). rowsdone, when given, is told after each row written.
/// Neither file is closed or synced. On failure, which file failed and why, in error.
PictureFailure writeviewpicture(const ViewRecord& view, int width, int height, int threads,
                                std::FILE* png, std::FILE* counts,
                                const std::function<void(int rowsdone, int rows)>& rowsdone,
                                std::string& error);
