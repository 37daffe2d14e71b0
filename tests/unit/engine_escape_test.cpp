// The escape arithmetic: the bailout, the iteration limit, the bands, the sampled points and the
// counts of the built-in view.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/escape.h"
#include "engine/viewrecord.h"
#include "platform/system.h"
#include "tests/support/extended_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The default view at 640x480, sampled as the scan samples it.
struct DefaultView {
    Real xstep = (kBuiltinView.range.xmax - kBuiltinView.range.xmin) / 640.0f;
    Real ystep = (kBuiltinView.range.ymax - kBuiltinView.range.ymin) / 480.0f;
    std::vector<Real> cr = std::vector<Real>(640);
    std::vector<Real> ci = std::vector<Real>(480);
    DefaultView() {
        columnreals(kBuiltinView.range.xmin, xstep, 640, cr.data());
        rowimaginaries(kBuiltinView.range.ymax, ystep, 480, ci.data());
    }
};

TEST(Engine, BailoutIsTenToTheThousandPlusOneUnit) {
    EXPECT_EQ(bytesof(kBailout),
              (Bytes{0x06, 0xAC, 0x3D, 0xDD, 0xF9, 0xB1, 0x8D, 0xF3, 0xF8, 0x4C}));
    EXPECT_NEAR(std::log10(printable(kBailout)), 1000.0L, 1e-15L);
}

TEST(Engine, IterationLimitByZoom) {
    const struct {
        float zoom;
        int maxiter;
    } table[] = {{-3.0f, 75},    {1.5f, 75},     {2.0f, 75},     {2.5f, 143},    {3.0f, 153},
                 {4.0f, 177},    {6.0f, 235},    {10.0f, 413},   {20.0f, 1699},  {30.0f, 6983},
                 {40.0f, 28686}, {40.5f, 30786}, {40.9f, 32576}, {41.0f, 32765}, {100.0f, 32765}};
    for (const auto& row : table) EXPECT_EQ(maxiterfor(row.zoom), row.maxiter) << row.zoom;
    // The smallest level above 2.0: the limit jumps to the formula's value there.
    EXPECT_EQ(maxiterfor(std::nextafter(2.0f, 3.0f)), 133);
}

TEST(Engine, IterationLimitNeverTrapsOrExceedsTheClamp) {
    platform::enablefputraps();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int nanlimit = maxiterfor(nan);
    const int inflimit = maxiterfor(inf);
    const int neginflimit = maxiterfor(-inf);
    const int hugelimit = maxiterfor(std::numeric_limits<float>::max());
    const int tinylimit = maxiterfor(std::numeric_limits<float>::denorm_min());
    fedisableexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(nanlimit, 75);
    EXPECT_EQ(inflimit, kMaxIterLimit);
    EXPECT_EQ(neginflimit, 75);
    EXPECT_EQ(hugelimit, kMaxIterLimit);
    EXPECT_EQ(tinylimit, 75);
    // Every level the commands reach, by steps of 0.5: monotonic and 16-bit safe.
    int previous = 0;
    for (float z = 1.5f; z <= 60.0f; z += 0.5f) {
        const int m = maxiterfor(z);
        EXPECT_GE(m, previous) << z;
        EXPECT_LE(m + 2, 32767) << z;
        previous = m;
    }
}

TEST(Engine, PercentilesAreExactIntegers) {
    const int q[] = {19, 28, 37, 46, 55, 64, 73, 82, 91, 100};
    const int at75[] = {14, 21, 27, 34, 41, 48, 54, 61, 68, 75};
    const int at143[] = {27, 40, 52, 65, 78, 91, 104, 117, 130, 143};
    const auto p75 = percentiles(75);
    const auto p143 = percentiles(143);
    ASSERT_EQ(p75.size(), 101u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p75[q[i]], at75[i]) << q[i];
        EXPECT_EQ(p143[q[i]], at143[i]) << q[i];
    }
    EXPECT_EQ(percentiles(150)[82], 123);  // 150 * 0.82 in doubles gives 122
}

TEST(Engine, ColourBandsForMaxiter75) {
    const struct {
        int first, last, value;
    } bands[] = {{1, 14, 1},   {15, 21, 57}, {22, 27, 4}, {28, 34, 60}, {35, 41, 62}, {42, 48, 2},
                 {49, 54, 58}, {55, 61, 59}, {62, 68, 5}, {69, 75, 56}, {76, 76, 0}};
    const auto colours = bandcolours(75);
    ASSERT_EQ(colours.size(), 77u);
    EXPECT_EQ(colours[0], 1);
    for (const auto& b : bands) {
        for (int n = b.first; n <= b.last; ++n) EXPECT_EQ(colours[n], b.value) << n;
    }
    // Only the points that never escaped are black, also at the clamp.
    const auto deep = bandcolours(kMaxIterLimit);
    ASSERT_EQ(deep.size(), 32767u);
    EXPECT_EQ(deep[kMaxIterLimit + 1], 0);
    EXPECT_EQ(deep[kMaxIterLimit], 56);
}

TEST(Engine, AccumulatedCoordinatesOfTheDefaultView) {
    const DefaultView v;
    EXPECT_EQ(v.ci[0], kBuiltinView.range.ymax);
    EXPECT_EQ(v.cr[0], kBuiltinView.range.xmin);
    EXPECT_EQ(v.ci[240], Real(-39.0 * std::ldexp(1.0, -70)));
    EXPECT_EQ(kBuiltinView.range.ymax - 240 * v.ystep, Real(0));  // what a product would give
    EXPECT_EQ(v.cr[200], Real(249.0 * std::ldexp(1.0, -62)));
    EXPECT_EQ(kBuiltinView.range.xmin + 200 * v.xstep, Real(std::ldexp(1.0, -54)));
}

TEST(Engine, EscapeCountsOfTheDefaultView) {
    const DefaultView v;
    const struct {
        int x, y, count;
    } pixels[] = {{0, 0, 13}, {0, 240, 14}, {100, 240, 16}, {320, 240, 76}, {48, 0, 15}};
    for (const auto& p : pixels) {
        EXPECT_EQ(escapecount(v.cr[p.x], v.ci[p.y], 75), p.count) << p.x << "," << p.y;
    }
    // (48, 0) has both parts near -10^1896 after iteration 14: a test on magnitudes would
    // stop there, the one-sided tests go on to 15.
}

TEST(Engine, RowsAgreeWithSinglePixels) {
    const DefaultView v;
    std::vector<std::int32_t> byrow(640);
    const std::atomic<bool> go{false};
    ASSERT_TRUE(escaperow(v.cr.data(), v.ci[240], 640, 75, byrow.data(), &go));
    Real cr = kBuiltinView.range.xmin;  // the running sum of the scan
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(byrow[x], escapecount(cr, v.ci[240], 75)) << x;
        cr = v.xstep + cr;
    }
    const std::atomic<bool> stop{true};
    EXPECT_FALSE(escaperow(v.cr.data(), v.ci[240], 640, 75, byrow.data(), &stop));
}

TEST(Engine, PointsBeyondTheFormatEscapeWithTrapsMasked) {
    platform::FpuTrapsOff masked;
    const Real huge = realfrombits(0x7FFE, 0xFFFFFFFFFFFFFFFF);  // the largest
    const Real inf = realfrombits(0x7FFF, 0x8000000000000000);
    const Real nan = realfrombits(0x7FFF, 0xC000000000000000);
    const Real zero = 0;
    EXPECT_EQ(escapecount(huge, zero, 75), 2);  // zr = -huge, then its square overflows
    EXPECT_EQ(escapecount(-inf, zero, 75), 1);
    EXPECT_EQ(escapecount(nan, zero, 75), 1);
    EXPECT_EQ(escapecount(zero, nan, 75), 1);
    EXPECT_EQ(escapecount(zero, zero, 0), 1);  // a limit of 0 stops before the first iteration
}

}  // namespace
