// An indexed PNG read back whole, palette and pixels, for tests to compare with what they drew.
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/png.h"

namespace platform {

namespace {

// Closes the file on every way out of readpngindices, the early returns included.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool readpngindices(const std::string& path, PngImage& image) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Declared ahead of the setjmp, so that a jump back does not skip its destructor.
    std::vector<png_bytep> rows;
    // An error in a libpng call below comes back here. By then image may be partly filled, so its
    // contents count only when the result is true.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Taken before png_read_update_info, after which libpng reports the unpacked depth of 8
    // instead of the file's own.
    image.bitdepth = png_get_bit_depth(png, info);
    png_set_packing(png);  // one index per byte
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    // Points into memory that info owns, so the colours are copied out before the structs are
    // destroyed.
    png_colorp palette = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &palette, &count);
    image.palette.clear();
    for (int i = 0; i < count; ++i) {
        image.palette.push_back(static_cast<std::uint32_t>(palette[i].red) << 16 |
                                static_cast<std::uint32_t>(palette[i].green) << 8 |
                                palette[i].blue);
    }
    image.indices.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    rows.resize(image.height);
    // Each pointer is the start of a row inside indices, at width 5 row 2 starts at 10, so indices
    // must not be resized before the rows are read.
    for (int y = 0; y < image.height; ++y) rows[y] = &image.indices[std::size_t(y) * image.width];
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so an error libpng raises after the pixels also makes the result
    // false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace platform
