// The view record: a view as range files and pictures carry it, 44 bytes little-endian, the
// four edges as 10-byte x87 extended reals and then the zoom level as a 4-byte float.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "engine/real.h"

/// The four edges of a view, in record order: left, top, right, bottom.
struct Range {
    Real xmin, ymax, xmax, ymin;
};

/// A view: its edges and its zoom level (magnification 4^(zoom - 2)).
struct ViewRecord {
    Range range;
    float zoom;
};

/// The built-in view: the doubles nearest to -1.0, 1.2, 2.2 and -1.2 widened exactly (1.2 as a
/// double, not the extended value nearest to 1.2, so that saved files keep their old bytes),
/// at zoom level 2.0 (1X).
constexpr ViewRecord kBuiltinView = {{-1.0, 1.2, 2.2, -1.2}, 2.0f};

/// The largest edge magnitude a view may have: records beyond it are refused, and the viewer's
/// commands take no view past it, so the first squarings of a picture stay in range. The x87's
/// value nearest to 1e300, written by its bits: the same number on every processor.
constexpr Real kLargestEdge = realfrombits(0x43E3, 0xBF21E44003ACDD2D);

constexpr std::size_t kExtendedSize = 10;
constexpr std::size_t kViewRecordSize = 4 * kExtendedSize + sizeof(float);
using ViewBytes = std::array<unsigned char, kViewRecordSize>;

ViewBytes encodeview(const ViewRecord& record);

/// The view in the first 44 of size bytes, taken only when all five values are usable (see
/// usableedge and usablezoom); false with the reason in error otherwise.
bool decodeview(const unsigned char* bytes, std::size_t size, ViewRecord& record,
                std::string& error);

/// Whether the 10 bytes of an edge or the 4 of a zoom level hold a value the viewer draws: no
/// infinity, NaN or unnormal, an edge within +-kLargestEdge. Judged on the bits, before any
/// arithmetic touches them: with the unit's traps on, even a comparison with a signalling NaN
/// would stop the program.
bool usableedge(const unsigned char* bytes);
bool usablezoom(const unsigned char* bytes);

/// Whether view reads back from its record: decodeview refuses an edge past kLargestEdge, so
/// a picture or a file carrying such a view could never be opened again. False with
/// decodeview's reason in error.
bool readsback(const ViewRecord& view, std::string& error);

/// The record as 88 lower-case hexadecimal digits, and back (decoded as decodeview does): the
/// text that the pictures quor-render writes carry in a PNG text chunk named kViewKeyword.
inline constexpr const char* kViewKeyword = "quor-view";
std::string viewtohex(const ViewRecord& record);
bool viewfromhex(const std::string& hex, ViewRecord& record, std::string& error);

/// An extended real as its 10 bytes in record order, and back.
void extendedtobytes(Real v, unsigned char* out);
Real extendedfrombytes(const unsigned char* in);
