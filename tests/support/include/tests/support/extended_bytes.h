// An extended real as the 10 bytes of a range record, for comparing with the bytes a table
// gives; and a value carried bit for bit between the types that hold the format.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/rangerecord.h"
#include "engine/softextended.h"

inline std::vector<unsigned char> bytesof(Real v) {
    unsigned char b[kExtendedSize];
    extendedtobytes(v, b);
    return {b, b + kExtendedSize};
}

inline void formatbytes(SoftExtended v, unsigned char* out) {
    v.tobytes(out);
}

#if __LDBL_MANT_DIG__ == 64
inline void formatbytes(long double v, unsigned char* out) {
    std::memcpy(out, &v, kExtendedSize);
}
#endif

/// v in another type of the format, bit for bit: SoftExtended, or the x87's long double.
template <class To, class From>
To samebits(From v) {
    unsigned char b[kExtendedSize];
    formatbytes(v, b);
    if constexpr (std::is_same_v<To, SoftExtended>) {
        return SoftExtended::frombytes(b);
    } else {
        static_assert(std::is_same_v<To, long double> && __LDBL_MANT_DIG__ == 64);
        To to = 0;
        std::memcpy(&to, b, kExtendedSize);
        return to;
    }
}
