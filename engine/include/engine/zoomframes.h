// The frames of a zoom movie: views centred on the last one whose width and height change by
// one constant factor each from frame to frame, and a view widened to a picture's shape. The
// same bits on every processor: no library power or logarithm, only the plane's own
// operations and integer fixed-point ones in a fixed order.
#pragma once

#include <cstdint>
#include <string>

#include "engine/viewrecord.h"

/// The most frames a movie may have.
constexpr int kMostFrames = 1000000;

/// Whether a movie can go from `from` to `to`: each view's width (xmax - xmin) and height
/// (ymax - ymin) above zero and not so small that the factors between them leave the range of
/// the real type. False with the reason in error.
bool zoomable(const ViewRecord& from, const ViewRecord& to, std::string& error);

/// Frame `index` (0 to count - 1) of `count` frames from `from` to `to` (zoomable): the last
/// frame is `to` itself, bit for bit; frame i is centred on `to`'s centre with the width
/// w0 * 2^(i * log2(w1 / w0) / (count - 1)) (the height alike), the power of two taken in
/// fixed point (see zoomscale), and the zoom level z0 + (z1 - z0) * i / (count - 1) computed
/// in double and stored as a float.
ViewRecord zoomframe(const ViewRecord& from, const ViewRecord& to, int index, int count);

/// The base-2 logarithm of a positive, normal or subnormal real, with 64 fractional bits.
__int128 fixedlog2(Real v);

/// 2 to the power of a fixed-point number with 64 fractional bits (its integer part within
/// the real type's normal exponents), as a real: the integer part is the exponent, the
/// fractional part a product of the constants 2^(2^-j) for its set bits.
Real fixedpow2(__int128 power);

/// The factor that scales frame 0's width (or height) `first` to frame `index`'s, on the way
/// to `last`: 2^(floor((log2(last) - log2(first)) * index / (count - 1))), exactly 1 at 0.
Real zoomscale(Real first, Real last, int index, int count);

/// The view widened about its centre to the shape of a width x height picture: the side that
/// is shorter for that shape (xmax - xmin against (ymax - ymin) * width / height) becomes the
/// other side times the picture's ratio; the view as it is when it has the shape already
/// (to within 2^-32 of it, the rounding of edges given as decimals).
ViewRecord fitview(const ViewRecord& view, int width, int height);
