// PNG files in the VGA palette: pictures of any size written a row at a time with a text chunk,
// which the batch renderer writes and takes its view back from, checked whole, their text read
// without trusting them, and read back whole (tests). The screen as a PNG is platform_pc's
// (screenpng.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

/// An indexed PNG read back (tests compare it with the screen).
struct PngImage {
    int width = 0, height = 0, bitdepth = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint8_t> indices;   // one per pixel, row by row
};
bool readpngindices(const std::string& path, PngImage& image);

/// A 4-bit indexed PNG with the VGA palette written a row at a time, so that a picture of any
/// size is never held whole.
class PngRowWriter {
  public:
    /// Writes the header, the VGA palette and the text chunk keyword = text (none when keyword
    /// is empty) to file (not owned, left open). Check ok() before writing rows.
    PngRowWriter(std::FILE* file, int width, int height, const std::string& keyword,
                 const std::string& text);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool ok() const;
    /// The next row: width palette indices, of which the low four bits are used.
    bool writerow(const std::uint8_t* indices);
    /// The end of the image; the rows written must have been all of them. Flushes the file.
    bool finish();
    /// What went wrong, for a message.
    const std::string& error() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Whether file (a regular file, read from where it stands, the start of the PNG) holds a whole
/// PNG of the kind PngRowWriter writes, width x height pixels: every chunk's CRC right, the
/// header first, 4-bit indexed and not interlaced, the image data inflating to exactly its rows
/// (each a filter type of the format's and the row's bytes), the end chunk last and nothing
/// after it. Reads the file once, in buffers of a fixed size. False with the reason in error.
bool pngwhole(std::FILE* file, int width, int height, std::string& error);

/// Whether the first size bytes of a file begin with the PNG signature.
bool ispngsignature(const unsigned char* bytes, std::size_t size);

/// The text of the first tEXt, zTXt or iTXt chunk named keyword that comes before the image
/// data, read from file (a regular file, left open) from where it stands, the start of the PNG.
/// Reads no more than the file holds and at most a few kilobytes of text, whatever the chunks
/// claim. False with the reason in error when the file is no PNG, is damaged or cannot be read,
/// or has no such chunk.
bool readpngtext(std::FILE* file, const std::string& keyword, std::string& text,
                 std::string& error);

}  // namespace platform
