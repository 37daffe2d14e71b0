// The row-at-a-time PNG writer of the batch renderer, over libpng.
#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/palette.h"
#include "platform/png.h"

namespace platform {

namespace {

// libpng reports an error by calling this and never returning: the message is kept and the
// call unwinds to the setjmp of the operation under way. No object with a destructor may be
// created between that setjmp and a libpng call.
[[noreturn]] void onpngerror(png_structp png, png_const_charp message) {
    // This is the address of State::error, handed over when the write struct is created. Only the
    // first message is kept; a later one does not overwrite it.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr && error->empty()) *error = message;
    png_longjmp(png, 1);
}

void onpngwarning(png_structp, png_const_charp) {}

}  // namespace

// Lives on the heap behind state_, so the address of error that libpng holds stays valid for as
// long as the writer does.
struct PngRowWriter::State {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // One row, two pixels to a byte, reused for each row.
    std::vector<png_byte> packed;
    int width = 0;
    bool ok = false;
    std::string error;

    // A failed write names the system's reason rather than libpng's "Write Error".
    void fail() {
        // With ok cleared, later calls to writerow and finish return at once and do not enter
        // libpng again after an error.
        ok = false;
        // errno means something here only because each operation zeroes it before calling libpng;
        // otherwise a leftover value could be reported.
        if (std::ferror(file) && errno != 0) error = std::strerror(errno);
        // Reached with no message when a flush fails without setting errno.
        if (error.empty()) error = "cannot write the PNG file";
    }
};

PngRowWriter::PngRowWriter(std::FILE* file, int width, int height, const std::string& keyword,
                           const std::string& text)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.file = file;
    s.width = width;
    // Rounded up for an odd width: 5 pixels take 3 bytes.
    s.packed.resize((static_cast<std::size_t>(width) + 1) / 2);
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.error, onpngerror, onpngwarning);
    if (s.png != nullptr) s.info = png_create_info_struct(s.png);
    if (s.png == nullptr || s.info == nullptr) {
        s.error = "out of memory";
        return;
    }
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        // The casts keep the low byte: 0xAA5500 gives 0xAA, then 0xAA55 cut to 0x55, then 0x00.
        palette[i].red = static_cast<png_byte>(kVgaPalette[i] >> 16);
        palette[i].green = static_cast<png_byte>(kVgaPalette[i] >> 8);
        palette[i].blue = static_cast<png_byte>(kVgaPalette[i]);
    }
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_NONE;
    // The casts are needed because png_text has no const fields; libpng copies the strings in
    // png_set_text.
    chunk.key = const_cast<char*>(keyword.c_str());
    chunk.text = const_cast<char*>(text.c_str());
    chunk.text_length = text.size();
    errno = 0;
    if (setjmp(png_jmpbuf(s.png))) {
        s.fail();
        return;
    }
    png_init_io(s.png, file);
    png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(s.png, s.info, palette, 16);
    if (!keyword.empty()) png_set_text(s.png, s.info, &chunk, 1);
    png_write_info(s.png, s.info);
    // Set last, so that a header that failed part way leaves the writer refusing rows.
    s.ok = true;
}

PngRowWriter::~PngRowWriter() {
    if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

bool PngRowWriter::ok() const {
    return state_->ok;
}

const std::string& PngRowWriter::error() const {
    return state_->error;
}

bool PngRowWriter::writerow(const std::uint8_t* indices) {
    State& s = *state_;
    if (!s.ok) return false;
    for (int x = 0; x < s.width; x += 2) {
        // The left pixel goes in the high four bits: indices 3 and 10 pack to 0x3A. The last pixel
        // of an odd row has no neighbour to read, so its low bits are zero.
        const int right = x + 1 < s.width ? indices[x + 1] & 15 : 0;
        s.packed[x / 2] = static_cast<png_byte>((indices[x] & 15) << 4 | right);
    }
    errno = 0;
    // Set anew in each method: the jump buffer filled by an earlier one belongs to a call that has
    // returned.
    if (setjmp(png_jmpbuf(s.png))) {
        s.fail();
        return false;
    }
    png_write_row(s.png, s.packed.data());
    return true;
}

bool PngRowWriter::finish() {
    State& s = *state_;
    if (!s.ok) return false;
    errno = 0;
    if (setjmp(png_jmpbuf(s.png))) {
        s.fail();
        return false;
    }
    png_write_end(s.png, nullptr);
    // The last bytes may still be in the stream's buffer, so a full disk may show only at this
    // flush.
    if (std::fflush(s.file) != 0 || std::ferror(s.file)) {
        s.fail();
        return false;
    }
    return true;
}

bool ispngsignature(const unsigned char* bytes, std::size_t size) {
    // The size is tested first, so that fewer than 8 bytes are never read past their end.
    return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

}  // namespace platform
