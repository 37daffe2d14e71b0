// The rows of a picture: their set-up, and the pipeline that hands them over in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/escape.h"
#include "engine/picture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/yardstick.h"

namespace {

// Around the valley between the two largest bulbs, where deep iterations and quick escapes
// sit side by side; zoom 10 gives a limit of 413.
const ViewRecord kValley = {{0.70, 0.1125, 0.80, 0.0375}, 10.0f};

TEST(PictureRows, SizeStepsAndPointsAsTheViewerScansItsScreen) {
    const PictureRows rows = picturerows(kBuiltinView, 640.0f, 480.0f);
    EXPECT_EQ(rows.maxiter, 75);
    EXPECT_EQ(rows.xstep, (kBuiltinView.range.xmax - kBuiltinView.range.xmin) / Real(640));
    EXPECT_EQ(rows.ystep, (kBuiltinView.range.ymax - kBuiltinView.range.ymin) / Real(480));
    ASSERT_EQ(rows.width(), 640);
    ASSERT_EQ(rows.height(), 480);
    EXPECT_EQ(rows.cr[200], Real(249 * std::ldexp(1.0, -62)));  // a running sum, not a product
    EXPECT_EQ(rows.ci[240], Real(-39 * std::ldexp(1.0, -70)));

    // Every whole position below the size: a fraction adds one, nothing positive gives none.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float size;
        int positions;
    } sizes[] = {{1.0f, 1}, {640.5f, 641}, {0.0f, 0}, {-3.0f, 0}, {nan, 0}, {1e9f, 65535}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.size);
        const PictureRows r = picturerows(kValley, s.size, s.size);
        EXPECT_EQ(r.width(), s.positions);
        EXPECT_EQ(r.height(), s.positions);
    }
}

TEST(RowPipeline, RowsInOrderOnAnyNumberOfThreadsGiveTheYardsticksCounts) {
    const int width = 37, height = 53;  // odd sizes, more rows than the ring holds
    const std::vector<std::int32_t> expected =
        yardstickcounts(kValley.range, kValley.zoom, width, height);
    using Consumer = RowPipeline::Consumer;
    for (const Consumer consumer : {Consumer::waits, Consumer::computes}) {
        for (int threads : {1, 2, 3, 8, 0}) {
            SCOPED_TRACE(testing::Message()
                         << threads << (consumer == Consumer::waits ? " " : " +"));
            const PictureRows rows = picturerows(kValley, width, height);
            RowPipeline pipeline(rows, threads, consumer);
            std::vector<std::int32_t> counts;
            for (int y = 0; y < height; ++y) {
                // The viewer's way, in slices, or the batch renderer's.
                const std::int32_t* row = nullptr;
                if (consumer == Consumer::waits) {
                    while ((row = pipeline.nextrow(std::chrono::milliseconds(1))) == nullptr) {
                    }
                } else {
                    row = pipeline.nextrow();
                }
                ASSERT_NE(row, nullptr) << y;
                counts.insert(counts.end(), row, row + width);
            }
            EXPECT_EQ(counts, expected);
            EXPECT_EQ(pipeline.nextrow(), nullptr);
        }
    }
}

TEST(RowPipeline, MemoryDoesNotGrowWithTheHeight) {
    // Points that escape at once, so that a tall picture is quick: what the pipeline holds
    // stays a few rows of counts and the workers' scratch, never a row of counts per row.
    const ViewRecord outside = {{2.5, 1.5, 6.5, -1.5}, 2.0f};
    const int width = 640, height = 30000;
    const PictureRows rows = picturerows(outside, width, height);
    // The escape loop keeps a scratch copy of a row's points for each thread that computes,
    // this one among them: made here before the count starts.
    std::vector<std::int32_t> scratch(width);
    escaperow(rows.cr.data(), rows.ci[0], width, rows.maxiter, scratch.data());
    const long long before = livebytes();
    long long most = 0;
    {
        RowPipeline pipeline(rows, 4, RowPipeline::Consumer::computes);
        for (int y = 0; y < height; ++y) {
            ASSERT_NE(pipeline.nextrow(), nullptr);
            most = std::max(most, livebytes() - before);
        }
    }
    const long long allcounts = 4LL * width * height;  // 77 MB
    EXPECT_LT(most, allcounts / 50) << most;
    EXPECT_EQ(livebytes(), before);
}

TEST(RowPipeline, ASlowRowIsWaitedForInSlicesAndStoppedWhenThePipelineGoes) {
    // Points about the cusp at the deepest limit: neither escaping nor settling into a cycle
    // within the limit, so seconds of work for each row.
    const ViewRecord cusp = {{-0.25 - 1e-12, 1e-12, -0.25 + 1e-12, -1e-12}, 60.0f};
    const PictureRows rows = picturerows(cusp, 4000.0f, 2.0f);
    ASSERT_EQ(rows.maxiter, kMaxIterLimit);
    RowPipeline pipeline(rows, 2, RowPipeline::Consumer::waits);
    EXPECT_EQ(pipeline.nextrow(std::chrono::milliseconds(0)), nullptr);
    EXPECT_EQ(pipeline.nextrow(std::chrono::milliseconds(1)), nullptr);
    // Going out of scope stops the workers between two pixels: the test ends at once.
}

}  // namespace
