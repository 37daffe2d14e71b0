// Whether a PNG is whole: every chunk walked and its CRC checked, the image data inflated and
// counted row by row against the header, the end chunk last. For files this program wrote and
// may find again (a movie's frames when a run is resumed), which a crash, a full disk or a
// careless hand may have damaged; read in fixed buffers, whatever the file claims.
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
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
constexpr std::size_t kChunkFrame = 12;  // length, type, and the CRC after the data
constexpr std::size_t kBlock = std::size_t{64} * 1024;
constexpr int kHighestFilter = 4;  // Paeth
constexpr int kBitDepth = 4;       // 16 colours, two pixels a byte

std::uint32_t bigendian(const unsigned char* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The inflated image data, counted against the rows the header gives: each row a filter type
// byte, then its packed pixels.
struct ImageData {
    z_stream z{};
    bool started = false;
    bool ended = false;          // the zlib stream is complete, its checksum right
    std::uint64_t rowbytes = 0;  // with the filter byte
    std::uint64_t expected = 0;
    std::uint64_t produced = 0;
    std::vector<unsigned char> out = std::vector<unsigned char>(kBlock);

    ~ImageData() {
        if (started) inflateEnd(&z);
    }

    // Inflates one chunk's data; false with the reason once the data is more than the rows, a
    // row has no filter of the format's, or the stream is damaged.
    bool take(const unsigned char* data, std::size_t size, std::string& error) {
        if (ended && size > 0) {
            error = "damaged PNG file: image data after its end";
            return false;
        }
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(size);
        while (z.avail_in > 0 && !ended) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END) {
                error = "damaged PNG file: its image data does not inflate";
                return false;
            }
            const std::size_t n = out.size() - z.avail_out;
            if (produced + n > expected) {
                error = "damaged PNG file: more image data than its rows";
                return false;
            }
            // The filter bytes that fall in this block: one at every multiple of rowbytes.
            std::uint64_t row = (produced + rowbytes - 1) / rowbytes * rowbytes;
            for (; row < produced + n; row += rowbytes) {
                if (out[row - produced] > kHighestFilter) {
                    error = "damaged PNG file: a row of its image data has no filter";
                    return false;
                }
            }
            produced += n;
            ended = status == Z_STREAM_END;
        }
        if (ended && z.avail_in > 0) {
            error = "damaged PNG file: image data after its end";
            return false;
        }
        return true;
    }
};

}  // namespace

bool pngwhole(std::FILE* file, int width, int height, std::string& error) {
    unsigned char signature[kSignatureSize] = {};
    if (!ispngsignature(signature, std::fread(signature, 1, sizeof signature, file))) {
        error = "not a PNG file";
        return false;
    }
    struct stat status;
    if (fstat(fileno(file), &status) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::uint64_t at = kSignatureSize;
    ImageData image;
    std::vector<unsigned char> data(kBlock);
    bool palette = false, lastwasdata = false, datadone = false;
    for (bool first = true;; first = false) {
        unsigned char head[8];
        if (size - at < kChunkFrame || std::fread(head, 1, sizeof head, file) != sizeof head) {
            error = std::ferror(file) ? std::strerror(errno) : "damaged PNG file: it is cut short";
            return false;
        }
        const std::uint32_t length = bigendian(head);
        const unsigned char* type = head + 4;
        if (length > size - at - kChunkFrame) {
            error = "damaged PNG file: it is cut short";
            return false;
        }
        const bool isheader = std::memcmp(type, "IHDR", 4) == 0;
        const bool isdata = std::memcmp(type, "IDAT", 4) == 0;
        const bool isend = std::memcmp(type, "IEND", 4) == 0;
        if (first != isheader || (isheader && length != 13)) {
            error = "damaged PNG file: it does not begin with its header";
            return false;
        }
        if ((isdata && (!palette || datadone)) || (isend && length != 0)) {
            error = "damaged PNG file: its image data is out of place";
            return false;
        }
        if (lastwasdata && !isdata) datadone = true;
        lastwasdata = isdata;
        uLong crc = crc32(0, type, 4);
        for (std::uint32_t left = length; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, data.size()));
            if (std::fread(data.data(), 1, n, file) != n) {
                error = std::ferror(file) ? std::strerror(errno) : "damaged PNG file";
                return false;
            }
            crc = crc32(crc, data.data(), static_cast<uInt>(n));
            if (isheader) {
                const int depth = data[8], colourtype = data[9];
                const int compression = data[10], filter = data[11], interlace = data[12];
                if (static_cast<int>(bigendian(data.data())) != width ||
                    static_cast<int>(bigendian(data.data() + 4)) != height || depth != kBitDepth ||
                    colourtype != 3 || compression != 0 || filter != 0 || interlace != 0) {
                    error = "a PNG of another size or kind";
                    return false;
                }
                image.rowbytes = 1 + (static_cast<std::uint64_t>(width) * kBitDepth + 7) / 8;
                image.expected = image.rowbytes * static_cast<std::uint64_t>(height);
                if (inflateInit(&image.z) != Z_OK) {
                    error = "out of memory";
                    return false;
                }
                image.started = true;
            }
            if (isdata && !image.take(data.data(), n, error)) return false;
            left -= static_cast<std::uint32_t>(n);
        }
        unsigned char sum[4];
        if (std::fread(sum, 1, sizeof sum, file) != sizeof sum || bigendian(sum) != crc) {
            error = std::ferror(file) ? std::strerror(errno)
                                      : "damaged PNG file: a chunk fails its check";
            return false;
        }
        at += kChunkFrame + length;
        palette = palette || std::memcmp(type, "PLTE", 4) == 0;
        if (isend) break;
    }
    if (!image.ended || image.produced != image.expected) {
        error = "damaged PNG file: its image data is cut short";
        return false;
    }
    if (at != size) {
        error = "damaged PNG file: something after its end";
        return false;
    }
    return true;
}

}  // namespace platform
