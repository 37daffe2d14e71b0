// PNG files of any size without holding the picture: a 4-bit indexed writer with the VGA
// palette that takes one row at a time and carries a text chunk, and a reader for that chunk.
// Used by the batch renderer for its pictures and for taking a view back from one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

class PngRowWriter {
  public:
    // Writes the header, the VGA palette and the text chunk keyword = text to file (not
    // owned, left open). Check ok() before writing rows.
    PngRowWriter(std::FILE* file, int width, int height, const std::string& keyword,
                 const std::string& text);
    ~PngRowWriter();
    PngRowWriter(const PngRowWriter&) = delete;
    PngRowWriter& operator=(const PngRowWriter&) = delete;

    bool ok() const;
    // The next row: width palette indices, of which the low four bits are used.
    bool writerow(const std::uint8_t* indices);
    // The end of the image; the rows written must have been all of them. Flushes the file.
    bool finish();
    // What went wrong, for a message.
    const std::string& error() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The text of the first tEXt or zTXt chunk named keyword that comes before the image data.
// False with the reason in error when the file is no PNG, cannot be read, or has no such
// chunk.
bool readpngtext(const std::string& path, const std::string& keyword, std::string& text,
                 std::string& error);

}  // namespace platform
