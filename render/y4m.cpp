// The y4m writer: a frame's Y', Cb and Cr planes one after the other, in memory that does not
// grow with the frame beyond a bound.
#include "render/y4m.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/viewpicture.h"
#include "platform/palette.h"

// Y' = 16 + (65.481 R + 128.553 G + 24.966 B) / 255, Cb = 128 + (-37.797 R - 74.203 G + 112 B)
// / 255, Cr = 128 + (112 R - 93.786 G - 18.214 B) / 255, in integers.
std::array<std::uint8_t, 3> ycbcr(std::uint32_t rgb) {
    const long r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    const long scale = 255000, halfscale = scale / 2;
    const long y = 16 * scale + 65481 * r + 128553 * g + 24966 * b;
    const long cb = 128 * scale - 37797 * r - 74203 * g + 112000 * b;
    const long cr = 128 * scale + 112000 * r - 93786 * g - 18214 * b;
    return {static_cast<std::uint8_t>((y + halfscale) / scale),
            static_cast<std::uint8_t>((cb + halfscale) / scale),
            static_cast<std::uint8_t>((cr + halfscale) / scale)};
}

namespace {

// The palette indices a y4m frame keeps from its Y' plane for its Cb and Cr planes, two to a
// byte, at most: a frame up to 67 million pixels (7680x4320 takes 16.6 MB) is computed once.
// A larger one is computed again for each plane, the same rows each time, so that neither the
// memory nor any temporary file grows with the frame's size.
constexpr std::size_t kHeldIndexBytes = std::size_t{32} << 20;

}  // namespace

// Y' comes from the rows themselves, Cb and Cr from the indices held or from the rows computed
// again.
bool writey4mframe(const ViewRecord& view, int width, int height, int threads, std::FILE* out,
                   bool header, const std::function<void(int rowsdone, int rows)>& rowsdone,
                   std::string& error) {
    std::array<std::array<std::uint8_t, 3>, 16> colours;
    for (int i = 0; i < 16; ++i) colours[i] = ycbcr(platform::kVgaPalette[i]);
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool held = (pixels + 1) / 2 <= kHeldIndexBytes;
    std::vector<std::uint8_t> indices(held ? (pixels + 1) / 2 : 0);
    std::vector<std::uint8_t> plane;
    int framewidth = 0, frameheight = 0;  // as picturerows samples the picture
    bool written = true;
    auto writeplane = [&]() {
        written = std::fwrite(plane.data(), 1, plane.size(), out) == plane.size();
        if (!written) error = std::strerror(errno);
        return written;
    };
    const int passes = held ? 1 : 3;
    for (int pass = 0; pass < passes && written; ++pass) {
        viewpicturerows(view, width, height, threads,
                        [&](const std::uint8_t* row, const std::int32_t*, int y, int columns,
                            int rows, std::int32_t) {
                            if (pass == 0 && y == 0) {
                                framewidth = columns;
                                frameheight = rows;
                                if (header) {
                                    std::fprintf(out, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C444\n",
                                                 columns, rows);
                                }
                                std::fputs("FRAME\n", out);
                            }
                            plane.resize(static_cast<std::size_t>(columns));
                            for (int x = 0; x < columns; ++x) {
                                plane[x] = colours[row[x] & 15][pass];
                            }
                            if (!writeplane()) return false;
                            if (held) {
                                const std::size_t at = static_cast<std::size_t>(y) * columns;
                                for (int x = 0; x < columns; ++x) {
                                    const std::size_t i = at + x;
                                    const int shift = (i & 1) != 0 ? 4 : 0;
                                    indices[i / 2] = static_cast<std::uint8_t>(
                                        (indices[i / 2] & ~(15 << shift)) | (row[x] & 15) << shift);
                                }
                            }
                            rowsdone(pass * rows + y + 1, passes * rows);
                            return true;
                        });
    }
    if (!held || !written) return written;
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < frameheight; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * framewidth;
            for (int x = 0; x < framewidth; ++x) {
                const std::size_t i = at + x;
                plane[x] = colours[indices[i / 2] >> ((i & 1) != 0 ? 4 : 0) & 15][p];
            }
            if (!writeplane()) return false;
        }
    }
    return true;
}
