// The screen written as a PNG and an indexed PNG read back whole, for tests and tools.
#include "platform/png.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/screen.h"

namespace platform {

namespace {

// Lets unique_ptr close the file on each return path. The result of fclose is dropped, so a writer
// has to flush and check for itself first.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool writescreenpng(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const Screen& s = screen();
    // Two pixels share a byte, rounded up for an odd width: 5 pixels take 3 bytes.
    std::vector<png_byte> row((s.width + 1) / 2);
    // libpng reports errors by longjmp; nothing with a destructor is created after this point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, s.width, s.height, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        // The cast keeps the low byte of each shift: 0xAA5500 gives red 0xAA, green 0x55, blue
        // 0x00.
        palette[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
        palette[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
        palette[i].blue = static_cast<png_byte>(kVgaPalette[i]);
    }
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; x += 2) {
            // The left pixel takes the high four bits, as PNG orders them: 10 then 3 packs to
            // 0xA3. With an odd width the last byte has no right pixel and is padded with 0.
            int right = x + 1 < s.width ? s.at(x + 1, y) : 0;
            row[x / 2] = static_cast<png_byte>(s.at(x, y) << 4 | right);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may still fail to reach the disk, and the closer would not report it.
    return std::fflush(file.get()) == 0;
}

// Fills image as it goes, so after a false return its fields may be partly overwritten.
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
    // Declared ahead of setjmp so that a longjmp skips no destructor; sized once the height is
    // known.
    std::vector<png_bytep> rows;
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
    // Taken before png_read_update_info, after which info describes the unpacked rows, 8 bits
    // deep, instead of the file's depth.
    image.bitdepth = png_get_bit_depth(png, info);
    png_set_packing(png);  // one index per byte
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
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
    // Each row pointer aims into indices, so that vector must not be resized until the read ends.
    // At width 320, row 2 starts at index 640.
    for (int y = 0; y < image.height; ++y) rows[y] = &image.indices[std::size_t(y) * image.width];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace platform
