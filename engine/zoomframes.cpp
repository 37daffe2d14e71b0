// Zoom movie frames and widened views, in the plane's arithmetic and in integers.

#include "engine/zoomframes.h"

#include <array>
#include <cstring>

namespace {

using u128 = unsigned __int128;
constexpr int kBias = 16383;
constexpr std::uint64_t kOne = std::uint64_t{1} << 63;  // 1.0 as a 64-bit significand

// The biased exponent and significand of a real, its integer bit set (subnormals shifted up,
// their exponent taken below 1).
void fields(Real v, int& exponent, std::uint64_t& significand) {
    unsigned char bytes[kExtendedSize];
    extendedtobytes(v, bytes);
    significand = 0;
    for (int i = 7; i >= 0; --i) significand = significand << 8 | bytes[i];
    exponent = (bytes[8] | (bytes[9] & 0x7F) << 8);
    if (exponent == 0) exponent = 1;
    while (significand != 0 && (significand & kOne) == 0) {
        significand <<= 1;
        --exponent;
    }
}

// The integer square root of x, rounded down, bit by bit.
u128 isqrt(u128 x) {
    u128 root = 0;
    for (int bit = 63; bit >= 0; --bit) {
        const u128 trial = root | (u128{1} << bit);
        if (trial * trial <= x) root = trial;
    }
    return root;
}

// 2^(2^-j) for j = 1..64 as significands with 63 fractional bits, each the square root of the
// one before, rounded down.
const std::array<std::uint64_t, 65>& rootsoftwo() {
    static const std::array<std::uint64_t, 65> roots = [] {
        std::array<std::uint64_t, 65> r{};
        u128 previous = u128{2} << 63;  // 2.0
        for (int j = 1; j <= 64; ++j) {
            previous = isqrt(previous << 63);
            r[j] = static_cast<std::uint64_t>(previous);
        }
        return r;
    }();
    return roots;
}

Real half() {
    return realfrombits(0x3FFE, kOne);
}

// The smallest biased exponent a width or height may have: far enough above the subnormals
// that a factor between two such sizes (at most 2^1000 above them, as edges are at most 1e300)
// is a normal real.
constexpr int kSmallestExponent = 2048;

bool usablesize(Real size) {
    if (!(size > Real(0.0f))) return false;
    int exponent;
    std::uint64_t significand;
    fields(size, exponent, significand);
    return exponent >= kSmallestExponent;
}

}  // namespace

__int128 fixedlog2(Real v) {
    int exponent;
    std::uint64_t significand;
    fields(v, exponent, significand);
    // The fraction of log2 of the significand m in [1, 2), bit by bit: squared, m reaches 2
    // when the next bit is 1.
    u128 m = significand;
    std::uint64_t fraction = 0;
    for (int bit = 63; bit >= 0; --bit) {
        m = (m * m) >> 63;
        if (m >= (u128{1} << 64)) {
            m >>= 1;
            fraction |= std::uint64_t{1} << bit;
        }
    }
    return static_cast<__int128>(exponent - kBias) * (static_cast<__int128>(1) << 64) +
           static_cast<__int128>(fraction);
}

Real fixedpow2(__int128 power) {
    const __int128 whole = power >> 64;  // rounded down, as the fraction below is >= 0
    const auto fraction = static_cast<std::uint64_t>(power);
    const auto& roots = rootsoftwo();
    u128 m = kOne;
    for (int j = 1; j <= 64; ++j) {
        if ((fraction >> (64 - j) & 1) != 0) m = (m * roots[j]) >> 63;
    }
    return realfrombits(static_cast<std::uint16_t>(kBias + whole), static_cast<std::uint64_t>(m));
}

Real zoomscale(Real first, Real last, int index, int count) {
    if (index == 0 || count < 2) return realfrombits(kBias, kOne);
    const __int128 span = fixedlog2(last) - fixedlog2(first);
    __int128 step = span * index;
    // Division rounded down, whatever the sign, so every machine takes the same step.
    __int128 quotient = step / (count - 1);
    if (step % (count - 1) != 0 && step < 0) --quotient;
    return fixedpow2(quotient);
}

bool zoomable(const ViewRecord& from, const ViewRecord& to, std::string& error) {
    const ViewRecord* views[] = {&from, &to};
    for (const ViewRecord* v : views) {
        if (!usablesize(v->range.xmax - v->range.xmin) ||
            !usablesize(v->range.ymax - v->range.ymin)) {
            error = v == &from ? "the first view's" : "the last view's";
            error += " width or height is not above zero, or too small to zoom across";
            return false;
        }
    }
    return true;
}

ViewRecord zoomframe(const ViewRecord& from, const ViewRecord& to, int index, int count) {
    if (index >= count - 1) return to;
    const Range& a = from.range;
    const Range& b = to.range;
    const Real cx = (b.xmin + b.xmax) * half();
    const Real cy = (b.ymin + b.ymax) * half();
    const Real w0 = a.xmax - a.xmin, h0 = a.ymax - a.ymin;
    const Real halfwidth = w0 * zoomscale(w0, b.xmax - b.xmin, index, count) * half();
    const Real halfheight = h0 * zoomscale(h0, b.ymax - b.ymin, index, count) * half();
    ViewRecord frame;
    frame.range = {cx - halfwidth, cy + halfheight, cx + halfwidth, cy - halfheight};
    const double t = static_cast<double>(index) / static_cast<double>(count - 1);
    const double z0 = from.zoom, z1 = to.zoom;
    frame.zoom = static_cast<float>(z0 + (z1 - z0) * t);
    return frame;
}

ViewRecord fitview(const ViewRecord& view, int width, int height) {
    const Range& r = view.range;
    // The picture's size as the renderer keeps it: floats, exact for every size allowed.
    const Real w(static_cast<float>(width)), h(static_cast<float>(height));
    const Real vw = r.xmax - r.xmin, vh = r.ymax - r.ymin;
    ViewRecord fitted = view;
    // Sides that differ from the shape only by the rounding of the edges (3.2 by 2.4 from
    // doubles, at 4:3) are left as they are, so the view keeps its bits.
    const Real close = realfrombits(kBias - 32, kOne);  // 2^-32
    if (vw * h < vh * w - vh * w * close) {
        const Real cx = (r.xmin + r.xmax) * half();
        const Real halfwidth = vh * w / h * half();
        fitted.range.xmin = cx - halfwidth;
        fitted.range.xmax = cx + halfwidth;
    } else if (vh * w < vw * h - vw * h * close) {
        const Real cy = (r.ymin + r.ymax) * half();
        const Real halfheight = vw * h / w * half();
        fitted.range.ymin = cy - halfheight;
        fitted.range.ymax = cy + halfheight;
    }
    return fitted;
}
