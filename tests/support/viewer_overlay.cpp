// Draws what a command puts over a picture, on the in-memory platform: a frame in a line
// style, or a line of text in the status strip. The real-window session test compares its
// screenshots taken during a command with these.
//
//   viewer_overlay IN.png OUT.png frame STYLE THICKNESS LEFT TOP RIGHT BOTTOM
//   viewer_overlay IN.png OUT.png strip TEXT
//
// IN.png is a screen as the snapshot tool writes it; its height gives the mode.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics.h"
#include "platform/png.h"
#include "platform/screenpng.h"
#include "tests/support/memory_backend.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: viewer_overlay IN.png OUT.png frame STYLE THICKNESS L T R B\n"
                 "       viewer_overlay IN.png OUT.png strip TEXT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const bool frame = std::strcmp(argv[3], "frame") == 0;
    const bool strip = std::strcmp(argv[3], "strip") == 0;
    if (!(frame && argc == 10) && !(strip && argc == 5)) return usage();

    platform::MemoryBackend machine;
    platform::PngImage image;
    if (!platform::readpngindices(argv[1], image) || image.width != 640) {
        std::fprintf(stderr, "viewer_overlay: cannot read a 640-wide screen from %s\n", argv[1]);
        return 1;
    }
    int driver = VGA, mode = VGAHI;
    initgraph(&driver, &mode, "");
    if (image.height != 480) setgraphmode(image.height == 350 ? VGAMED : VGALO);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) putpixel(x, y, image.indices[y * image.width + x]);

    if (frame) {
        setlinestyle(std::atoi(argv[4]), 0, std::atoi(argv[5]));
        rectangle(std::atoi(argv[6]), std::atoi(argv[7]), std::atoi(argv[8]), std::atoi(argv[9]));
    } else {
        settextstyle(SMALL_FONT, HORIZ_DIR, 4);
        settextjustify(CENTER_TEXT, BOTTOM_TEXT);
        setfillstyle(SOLID_FILL, 0);
        bar(0, getmaxy() - textheight("A"), getmaxx(), getmaxy());
        setcolor(15);
        outtextxy(getmaxx() / 2, getmaxy(), argv[4]);
    }
    if (!platform::writescreenpng(argv[2])) {
        std::fprintf(stderr, "viewer_overlay: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
