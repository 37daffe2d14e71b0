// An extended real as the 10 bytes of a range record, for comparing with the bytes a table
// gives.
#pragma once

#include <vector>

#include "engine/rangerecord.h"

inline std::vector<unsigned char> bytesof(long double v) {
    unsigned char b[kExtendedSize];
    extendedtobytes(v, b);
    return {b, b + kExtendedSize};
}
