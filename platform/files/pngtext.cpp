// A text chunk read from a PNG of any origin: the chunks are walked without trusting them, each
// length checked against the file before anything is read, and only the chunk wanted is read
// and inflated, within a small bound, so that no file can make the reader take more than a few
// tens of kilobytes or read more than its own size.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/png.h"

namespace platform {

namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkFrame = 12;              // length, type, and the CRC after the data
constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;  // the format's own limit
// Far more than any text this program writes or reads (a view is 88 characters): a longer
// chunk or text is refused without being read or inflated further.
constexpr std::size_t kLongestText = 4096;
constexpr std::size_t kLongestTextChunk = std::size_t{64} * 1024;

std::uint32_t bigendian(const unsigned char* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

bool readexactly(std::FILE* file, void* bytes, std::size_t n) {
    return std::fread(bytes, 1, n, file) == n;
}

bool istype(const unsigned char* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// The text after the compression method byte of a zTXt or a compressed iTXt chunk, inflated to
// at most kLongestText bytes.
bool inflatetext(const unsigned char* data, std::size_t size, const std::string& keyword,
                 std::string& text, std::string& error) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = "out of memory";
        return false;
    }
    std::vector<unsigned char> out(kLongestText + 1);
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const std::size_t produced = out.size() - z.avail_out;
    inflateEnd(&z);
    if (produced > kLongestText) {
        error = "its " + keyword + " text is too long";
        return false;
    }
    if (status != Z_STREAM_END) {
        error = "damaged PNG file: its " + keyword + " text does not inflate";
        return false;
    }
    text.assign(reinterpret_cast<const char*>(out.data()), produced);
    return true;
}

// The text of one tEXt, zTXt or iTXt chunk named keyword, whose data is chunk.
bool chunktext(const unsigned char* type, const std::vector<unsigned char>& chunk,
               const std::string& keyword, std::string& text, std::string& error) {
    const unsigned char* p = chunk.data();
    const unsigned char* end = p + chunk.size();
    // Past the keyword and its NUL.
    p += keyword.size() + 1;
    if (istype(type, "tEXt")) {
        text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
        return true;
    }
    bool compressed = true;
    if (istype(type, "iTXt")) {
        // The compression flag and method, then a language tag and a translated keyword, each
        // ending in a NUL; a text in UTF-8, which a view's hexadecimal digits are too.
        if (end - p < 2) {
            error = "damaged PNG file: a text chunk is cut short";
            return false;
        }
        compressed = p[0] != 0;
        if (compressed && p[1] != 0) {
            error = "damaged PNG file: a text is compressed by an unknown method";
            return false;
        }
        p += 2;
        for (int field = 0; field < 2; ++field) {
            p = static_cast<const unsigned char*>(
                std::memchr(p, 0, static_cast<std::size_t>(end - p)));
            if (p == nullptr) {
                error = "damaged PNG file: a text chunk is cut short";
                return false;
            }
            ++p;
        }
    } else {
        if (p == end || *p != 0) {
            error = "damaged PNG file: a text is compressed by an unknown method";
            return false;
        }
        ++p;
    }
    if (!compressed) {
        text.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
        return true;
    }
    return inflatetext(p, static_cast<std::size_t>(end - p), keyword, text, error);
}

}  // namespace

bool readpngtext(std::FILE* file, const std::string& keyword, std::string& text,
                 std::string& error) {
    unsigned char signature[kSignatureSize] = {};
    if (!ispngsignature(signature, std::fread(signature, 1, sizeof signature, file))) {
        error = "not a PNG file";
        return false;
    }
    struct stat status;
    const long start = std::ftell(file);
    if (fstat(fileno(file), &status) != 0 || start < 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t at = static_cast<std::uint64_t>(start);
    for (bool first = true;; first = false) {
        unsigned char head[8];
        if (at == size) {
            error = "damaged PNG file: it ends before its image data";
            return false;
        }
        if (size - at < kChunkFrame || !readexactly(file, head, sizeof head)) {
            error = std::ferror(file) ? std::strerror(errno) : "damaged PNG file: it is cut short";
            return false;
        }
        const std::uint32_t length = bigendian(head);
        const unsigned char* type = head + 4;
        if (length > kLongestChunk || length > size - at - kChunkFrame) {
            error = "damaged PNG file: a chunk runs past the end of the file";
            return false;
        }
        if (first && (!istype(type, "IHDR") || length != 13)) {
            error = "damaged PNG file: it does not begin with its header";
            return false;
        }
        if (istype(type, "IDAT") || istype(type, "IEND")) break;  // the text comes before
        const bool textual = istype(type, "tEXt") || istype(type, "zTXt") || istype(type, "iTXt");
        if (textual && length > keyword.size()) {
            // The keyword first: a chunk with any other is passed over unread.
            std::vector<unsigned char> named(keyword.size() + 1);
            if (!readexactly(file, named.data(), named.size())) {
                error = std::ferror(file) ? std::strerror(errno) : "damaged PNG file";
                return false;
            }
            if (std::memcmp(named.data(), keyword.c_str(), named.size()) == 0) {
                if (length > kLongestTextChunk) {
                    error = "its " + keyword + " text is too long";
                    return false;
                }
                std::vector<unsigned char> chunk(length);
                unsigned char crc[4];
                std::memcpy(chunk.data(), named.data(), named.size());
                if (!readexactly(file, chunk.data() + named.size(), length - named.size()) ||
                    !readexactly(file, crc, sizeof crc)) {
                    error = std::ferror(file) ? std::strerror(errno) : "damaged PNG file";
                    return false;
                }
                uLong sum = crc32(crc32(0, type, 4), chunk.data(), static_cast<uInt>(length));
                if (sum != bigendian(crc)) {
                    error = "damaged PNG file: its " + keyword + " chunk fails its check";
                    return false;
                }
                return chunktext(type, chunk, keyword, text, error);
            }
        }
        at += kChunkFrame + length;
        if (std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    error = "no " + keyword + " text in the PNG file";
    return false;
}

}  // namespace platform
