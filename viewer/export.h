// Pictures of a view at any size for the batch renderer: the view taken from a range file or
// from a picture it wrote, and the rows of the picture the viewer would draw for that view
// and screen size, computed on every core and handed over one by one in order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/rangerecord.h"

// What every row of a picture needs: the limit, the colour of each count, and the sampled
// points, accumulated one step at a time as the viewer scans its screen.
struct PictureRows {
    int width = 0;
    int height = 0;
    std::int32_t maxiter = 0;
    long double xstep = 0.0L;
    long double ystep = 0.0L;
    std::vector<std::int16_t> colours;  // by escape count, as passed to putpixel
    std::vector<long double> cr;        // by column
    std::vector<long double> ci;        // by row
};

PictureRows picturerows(const RangeRecord& source, int width, int height);

// Receives row y's escape counts; false stops the picture.
using RowSink = std::function<bool(int y, const std::int32_t* counts)>;

// Computes the rows on threads workers (0: one per core; the calling thread is one of them),
// never more than a few rows ahead of the one being handed over, so memory does not grow with
// the height, and gives them to sink one at a time and in order, from whichever worker is
// free. Stops when sink says so or once *stop is set (stop may be null). True when every row
// was handed over.
bool computerows(const PictureRows& rows, int threads, const RowSink& sink,
                 const std::atomic<bool>* stop);
