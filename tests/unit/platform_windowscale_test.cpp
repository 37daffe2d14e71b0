// The window's scales: the size it opens at on a desktop, how the framebuffer of each mode is
// enlarged and smoothed for a window's size, and the pointer's rows between the window's
// picture and the mode. No window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/windowscale.h"

namespace platform {
namespace {

TEST(WindowScale, OpensAtTheLargestWholeSizeThatFitsWithATitleBar) {
    struct Case {
        int width, height, scale;
    };
    for (const Case c :
         std::vector<Case>{{1920, 1080, 2},
                           {1024, 768, 1},
                           {2560, 1440, 2},
                           {3840, 2160, 4},
                           {1920, 1000, 2},  // 960 rows and a bar of 40
                           {1920, 999, 1},
                           {800, 400, 1},  // smaller than the picture: 1 all the same
                           {1280, 2000, 2}}) {
        EXPECT_EQ(openingscale(c.width, c.height), c.scale) << c.width << "x" << c.height;
    }
}

TEST(WindowScale, EnlargesByWholeNumbersToCoverTheWindowThenSmooths) {
    struct Case {
        const char* what;
        int outwidth, outheight, height, maxtexture;
        int factorx, factory;
        bool smooth;
    };
    const std::vector<Case> cases = {
        {"the picture's own size", 640, 480, 480, 4096, 1, 1, false},
        {"twice the size", 1280, 960, 480, 4096, 2, 2, false},
        {"200 lines into 480: three rows each, smoothed", 640, 480, 200, 4096, 1, 3, true},
        {"200 lines twice the size", 1280, 960, 200, 4096, 2, 5, true},
        {"350 lines twice the size", 1280, 960, 350, 4096, 2, 3, true},
        {"a scale between whole ones", 1000, 750, 480, 4096, 2, 2, true},
        {"a wide window: the height decides", 1920, 1080, 480, 4096, 3, 3, true},
        {"a tall window: the width decides", 640, 960, 480, 4096, 1, 1, false},
        {"the smallest window", 320, 240, 480, 4096, 1, 1, true},
        {"landing on the window exactly is enough", 800, 600, 200, 4096, 2, 3, true},
        {"landing exactly, through a rounded division", 1400, 1000, 200, 4096, 3, 5, true},
        {"a huge window: no side past 3072", 6400, 4800, 480, 8192, 4, 6, false},
        {"a renderer's smaller textures", 6400, 4800, 480, 2048, 3, 4, false},
        {"200 lines in a huge window", 6400, 4800, 200, 8192, 4, 15, true},
    };
    for (const Case& c : cases) {
        const PictureScale got = picturescale(c.outwidth, c.outheight, c.height, c.maxtexture);
        EXPECT_EQ(got.factorx, c.factorx) << c.what;
        EXPECT_EQ(got.factory, c.factory) << c.what;
        EXPECT_EQ(got.smooth, c.smooth) << c.what;
    }
}

// A mode's row covers 480 / height logical rows; the pointer counts for the row under the
// middle of the logical row it is on, and the program's pointer is put at its row's middle.
TEST(WindowScale, PointerRowsBetweenThePictureAndTheMode) {
    struct Case {
        int logicaly, height, row;
    };
    for (const Case c : std::vector<Case>{{0, 480, 0},
                                          {479, 480, 479},
                                          {0, 200, 0},
                                          {1, 200, 0},
                                          {2, 200, 1},  // its middle, 2.5, is past row 1's top, 2.4
                                          {3, 200, 1},
                                          {479, 200, 199},
                                          {239, 350, 174},
                                          {-5, 350, 0},  // outside the picture: its edge
                                          {900, 350, 349}}) {
        EXPECT_EQ(moderow(c.logicaly, c.height), c.row) << c.logicaly << " of " << c.height;
    }
    // The program's pointer put on a row is read back on that row once the system's pointer
    // is there, and the arrow is drawn from the row's top.
    for (const int height : {200, 350, 480}) {
        for (int y = 0; y < height; ++y) {
            const float middle = logicalmiddle(y, height);
            ASSERT_EQ(moderow(static_cast<int>(middle), height), y) << y << " of " << height;
            ASSERT_LE(logicaltop(y, height), middle);
        }
    }
    EXPECT_EQ(logicaltop(199, 200), 477);
    EXPECT_EQ(logicaltop(349, 350), 478);
}

}  // namespace
}  // namespace platform
