// Zoom movie frames: the fixed-point logarithm and power, the frames' sizes, centre and zoom
// levels, their bits on every processor, and views widened to a picture's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/viewrecord.h"
#include "engine/zoomframes.h"
#include "tests/support/extended_bytes.h"

namespace {

constexpr __int128 kOneFixed = static_cast<__int128>(1) << 64;

// A view saved deep in the seahorse valley: the built-in view zoomed in by 2^40, off-centre.
ViewRecord deepview() {
    const Real cx = Real(-0.743643887037151), cy = Real(0.131825904205330);
    const Real hw = Real(1.6) / realfrombits(16383 + 40, 1ULL << 63);
    const Real hh = Real(1.2) / realfrombits(16383 + 40, 1ULL << 63);
    return {{cx - hw, cy + hh, cx + hw, cy - hh}, 22.0f};
}

double width(const ViewRecord& v) {
    return static_cast<double>(v.range.xmax - v.range.xmin);
}
double height(const ViewRecord& v) {
    return static_cast<double>(v.range.ymax - v.range.ymin);
}

std::uint64_t fnv(const std::vector<unsigned char>& bytes, std::uint64_t h) {
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ULL;
    return h;
}

TEST(ZoomFrames, FixedPointLogarithmAndPower) {
    // Powers of two are exact both ways, and so is 2^0 = 1.
    for (int e : {-16000, -1, 0, 1, 5, 1000}) {
        const Real p = realfrombits(static_cast<std::uint16_t>(16383 + e), 1ULL << 63);
        EXPECT_EQ(fixedlog2(p), static_cast<__int128>(e) * kOneFixed) << e;
        EXPECT_EQ(bytesof(fixedpow2(static_cast<__int128>(e) * kOneFixed)), bytesof(p)) << e;
    }
    // Other values: log2 near the library's, and the power undoes the logarithm to within a
    // few units of the last of 64 bits.
    for (double v : {3.0, 0.1, 1e-300, 7.25e200, 1.0000001, 1.9999999}) {
        const __int128 l = fixedlog2(Real(v));
        EXPECT_NEAR(static_cast<double>(l) / 18446744073709551616.0, std::log2(v), 1e-12) << v;
        const double back = static_cast<double>(fixedpow2(l));
        EXPECT_NEAR(back / v, 1.0, 1e-17 * 8) << v;
    }
    // 2^0.5 rounded down in 64 bits.
    EXPECT_EQ(bytesof(fixedpow2(kOneFixed / 2)), bytesof(realfrombits(0x3FFF, 0xB504F333F9DE6484)));
}

// From the built-in view into a deep view and back out: frame 0 has the first view's size,
// the last frame is the last view, every frame is centred on it, each side changes by one
// factor, and the zoom level moves in equal steps.
TEST(ZoomFrames, FramesGoFromTheFirstSizeToTheLastViewByOneFactor) {
    struct Case {
        ViewRecord from, to;
        int count;
    };
    const Case cases[] = {{kBuiltinView, deepview(), 12},
                          {deepview(), kBuiltinView, 7},
                          {kBuiltinView, deepview(), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(zoomframe(c.from, c.to, 0, c.count).range.xmax -
                      zoomframe(c.from, c.to, 0, c.count).range.xmin,
                  c.from.range.xmax - c.from.range.xmin);
        const ViewRecord first = zoomframe(c.from, c.to, 0, c.count);
        EXPECT_EQ(bytesof(first.range.ymax - first.range.ymin),
                  bytesof(c.from.range.ymax - c.from.range.ymin));
        EXPECT_EQ(first.zoom, c.from.zoom);
        const ViewBytes last = encodeview(zoomframe(c.from, c.to, c.count - 1, c.count));
        EXPECT_EQ(last, encodeview(c.to));
        const double ratio = std::pow(width(c.to) / width(c.from), 1.0 / (c.count - 1));
        const double hratio = std::pow(height(c.to) / height(c.from), 1.0 / (c.count - 1));
        const double cx = static_cast<double>((c.to.range.xmin + c.to.range.xmax) / 2);
        for (int i = 0; i + 1 < c.count; ++i) {
            const ViewRecord a = zoomframe(c.from, c.to, i, c.count);
            const ViewRecord b = zoomframe(c.from, c.to, i + 1, c.count);
            // Each factor exact but for the rounding of the edges, a few units of their last
            // bit, which deep views feel most; the scales themselves to 1e-15.
            const double edgeunit = 2.0 / 18446744073709551616.0;
            const double wtol = 2e-15 + 8 * edgeunit / std::min(width(a), width(b));
            const double htol = 2e-15 + 8 * edgeunit / std::min(height(a), height(b));
            EXPECT_NEAR(width(b) / width(a) / ratio, 1.0, wtol) << i;
            EXPECT_NEAR(height(b) / height(a) / hratio, 1.0, htol) << i;
            const Real w0 = c.from.range.xmax - c.from.range.xmin;
            const Real w1 = c.to.range.xmax - c.to.range.xmin;
            EXPECT_NEAR(static_cast<double>(zoomscale(w0, w1, i + 1, c.count) /
                                            zoomscale(w0, w1, i, c.count)) /
                            ratio,
                        1.0, 1e-15)
                << i;
            EXPECT_NEAR(static_cast<double>((a.range.xmin + a.range.xmax) / 2) - cx, 0.0,
                        width(c.to))
                << i;
            EXPECT_NEAR(b.zoom - a.zoom, (c.to.zoom - c.from.zoom) / (c.count - 1), 1e-5) << i;
        }
    }
    // One frame is the view itself.
    EXPECT_EQ(encodeview(zoomframe(kBuiltinView, deepview(), 0, 1)), encodeview(deepview()));
}

// The frames' bits, the same on x86-64's x87, the software reals and ARM64: a digest of every
// record of a 1000-frame zoom in and a 100-frame zoom out.
TEST(ZoomFrames, TheFramesHaveTheSameBitsEverywhere) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (int i = 0; i < 1000; ++i) {
        const ViewBytes b = encodeview(zoomframe(kBuiltinView, deepview(), i, 1000));
        h = fnv({b.begin(), b.end()}, h);
    }
    for (int i = 0; i < 100; ++i) {
        const ViewBytes b = encodeview(zoomframe(deepview(), kBuiltinView, i, 100));
        h = fnv({b.begin(), b.end()}, h);
    }
    EXPECT_EQ(h, 0x0849BFB848338196ULL) << std::hex << h;
}

TEST(ZoomFrames, ViewsTooThinOrTurnedAreRefused) {
    std::string error;
    EXPECT_TRUE(zoomable(kBuiltinView, deepview(), error));
    ViewRecord flat = kBuiltinView;
    flat.range.ymin = flat.range.ymax;
    ViewRecord turned = kBuiltinView;
    std::swap(turned.range.xmin, turned.range.xmax);
    ViewRecord tiny = kBuiltinView;
    tiny.range.xmax = tiny.range.xmin + realfrombits(100, 1ULL << 63);
    for (const ViewRecord& bad : {flat, turned, tiny}) {
        EXPECT_FALSE(zoomable(kBuiltinView, bad, error));
        EXPECT_EQ(error,
                  "the last view's width or height is not above zero, or too small to "
                  "zoom across");
        EXPECT_FALSE(zoomable(bad, kBuiltinView, error));
        EXPECT_EQ(error.substr(0, 17), "the first view's ");
    }
}

// A view widened to the picture's shape keeps its centre, its other side's bits and its zoom
// level; one of that shape already (to within the rounding of its edges) is left as it is.
TEST(ZoomFrames, FitWidensTheShorterSideAboutTheCentre) {
    struct Case {
        int width, height;
        bool widened;  // the width (else the height)
    };
    const Case cases[] = {
        {1920, 1080, true}, {640, 480, false}, {100, 400, false}, {400, 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const ViewRecord fitted = fitview(kBuiltinView, c.width, c.height);
        EXPECT_EQ(fitted.zoom, kBuiltinView.zoom);
        const Range& a = kBuiltinView.range;
        const Range& b = fitted.range;
        EXPECT_NEAR(width(fitted) / height(fitted), static_cast<double>(c.width) / c.height, 1e-15);
        if (c.width * 3 == c.height * 4) {
            EXPECT_EQ(encodeview(fitted), encodeview(kBuiltinView));
        } else if (c.widened) {
            EXPECT_EQ(bytesof(b.ymin), bytesof(a.ymin));
            EXPECT_EQ(bytesof(b.ymax), bytesof(a.ymax));
            EXPECT_EQ(bytesof(b.xmin + b.xmax), bytesof(a.xmin + a.xmax));
        } else {
            EXPECT_EQ(bytesof(b.xmin), bytesof(a.xmin));
            EXPECT_EQ(bytesof(b.xmax), bytesof(a.xmax));
            EXPECT_EQ(bytesof(b.ymin + b.ymax), bytesof(a.ymin + a.ymax));
        }
    }
    // 16:9 from the built-in view: the height 2.4 stays, the width becomes 2.4 * 16 / 9.
    const ViewRecord wide = fitview(kBuiltinView, 1920, 1080);
    EXPECT_NEAR(width(wide), 2.4 * 16 / 9, 1e-15);
}

}  // namespace
