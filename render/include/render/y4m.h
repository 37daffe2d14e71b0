// Zoom movies as one YUV4MPEG2 stream: a frame's planes written as its rows are finished, in
// the sixteen colours as BT.601 gives them, for ffmpeg and the like to read from a pipe.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "engine/viewrecord.h"

/// A palette colour, 0xRRGGBB, as Y'CbCr by BT.601 in studio range (Y' 16 to 235, Cb and Cr 16
/// to 240), rounded to the nearest.
std::array<std::uint8_t, 3> ycbcr(std::uint32_t rgb);

/// The picture of view at width x height pixels (the sampling of picturerows) as one frame of a
/// 4:4:4 YUV4MPEG2 stream at 25 frames a second, after the stream's header when header. Rows
/// are computed on threads threads (0: one per core); rowsdone is told after each row written,
/// of all the rows the frame's planes take. False with the reason in error when a write fails.
bool writey4mframe(const ViewRecord& view, int width, int height, int threads, std::FILE* out,
                   bool header, const std::function<void(int rowsdone, int rows)>& rowsdone,
                   std::string& error);
