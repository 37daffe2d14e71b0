// Encoding and decoding the 44-byte view record, and its judge: the one place that knows the
// record's layout.
#include "engine/viewrecord.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kZoomOffset = 4 * kExtendedSize;

int hexvalue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

#ifdef QUOR_X87_REALS
// x87 extended reals are stored little-endian in their first ten bytes; the rest of the
// 16-byte long double is padding.
void extendedtobytes(Real v, unsigned char* out) {
    std::memcpy(out, &v, kExtendedSize);
}

Real extendedfrombytes(const unsigned char* in) {
    Real v = 0.0L;
    std::memcpy(&v, in, kExtendedSize);
    return v;
}
#else
void extendedtobytes(Real v, unsigned char* out) {
    v.tobytes(out);
}

Real extendedfrombytes(const unsigned char* in) {
    return SoftExtended::frombytes(in);
}
#endif

ViewBytes encodeview(const ViewRecord& record) {
    ViewBytes bytes{};
    const Range& r = record.range;
    int i = 0;
    for (const Real edge : {r.xmin, r.ymax, r.xmax, r.ymin}) {
        extendedtobytes(edge, bytes.data() + kExtendedSize * i++);
    }
    std::memcpy(bytes.data() + kZoomOffset, &record.zoom, sizeof record.zoom);
    return bytes;
}

bool decodeview(const unsigned char* bytes, std::size_t size, ViewRecord& record,
                std::string& error) {
    if (size < kViewRecordSize) {
        error = "a view needs 44 bytes, this has " + std::to_string(size);
        return false;
    }
    static const char* const names[] = {"left edge", "top edge", "right edge", "bottom edge"};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!usableedge(bytes + i * kExtendedSize)) {
            error = std::string("the ") + names[i] + " is not a number within 1e300";
            return false;
        }
    }
    if (!usablezoom(bytes + kZoomOffset)) {
        error = "the zoom level is not a finite number";
        return false;
    }
    record.range = {extendedfrombytes(bytes), extendedfrombytes(bytes + kExtendedSize),
                    extendedfrombytes(bytes + 2 * kExtendedSize),
                    extendedfrombytes(bytes + 3 * kExtendedSize)};
    std::memcpy(&record.zoom, bytes + kZoomOffset, sizeof record.zoom);
    return true;
}

// The escape test stops an orbit only once a part reaches 10^1000 and lets it run on far
// below zero, so a point much further out than kLargestEdge can square itself past the
// extended range before any test sees it. Within it the first squarings stay in range, and
// the commands' widths and doublings too.
bool usableedge(const unsigned char* bytes) {
    const int exponent = (bytes[9] & 0x7F) << 8 | bytes[8];
    if (exponent == 0x7FFF) return false;  // infinity or NaN
    // Without its integer bit a number above the smallest exponent is an unnormal, which the
    // unit refuses as an invalid operand.
    if (exponent != 0 && !(bytes[7] & 0x80)) return false;
    const Real edge = extendedfrombytes(bytes);
    return (edge < 0 ? -edge : edge) <= kLargestEdge;
}

bool usablezoom(const unsigned char* bytes) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    return (bits & 0x7F800000u) != 0x7F800000u;
}

bool readsback(const ViewRecord& view, std::string& error) {
    const ViewBytes bytes = encodeview(view);
    ViewRecord unused;
    return decodeview(bytes.data(), bytes.size(), unused, error);
}

std::string viewtohex(const ViewRecord& record) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : encodeview(record)) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool viewfromhex(const std::string& hex, ViewRecord& record, std::string& error) {
    ViewBytes bytes{};
    bool good = hex.size() == 2 * bytes.size();
    for (std::size_t i = 0; good && i < bytes.size(); ++i) {
        const int high = hexvalue(hex[2 * i]);
        const int low = hexvalue(hex[2 * i + 1]);
        good = high >= 0 && low >= 0;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (!good) {
        error = std::string("its ") + kViewKeyword + " text is not 88 hexadecimal digits";
        return false;
    }
    return decodeview(bytes.data(), bytes.size(), record, error);
}
