// The iteration limit for every float zoom level where its formula applies, from the first
// float above 2.0 to the first whose exponent passes 6 (the limit is clamped long before):
// a count and a 64-bit FNV-1a digest of the limits, the same on every processor, and with
// --table each level (as %a) and its limit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/escape.h"

int main(int argc, char** argv) {
    const bool table = argc == 2 && std::strcmp(argv[1], "--table") == 0;
    if (argc > 2 || (argc == 2 && !table)) {
        std::fputs("usage: engine_maxiterdigest [--table]\n", stderr);
        return 2;
    }
    std::uint64_t digest = 0xcbf29ce484222325u;
    std::uint64_t count = 0;
    const float first = std::nextafter(2.0f, std::numeric_limits<float>::infinity());
    float level = first, last = first;
    for (; static_cast<double>(level) * 0.1412916001 <= 6.0;
         level = std::nextafter(level, std::numeric_limits<float>::infinity())) {
        const std::int32_t limit = maxiterfor(level);
        if (table) std::printf("%a %d\n", static_cast<double>(level), limit);
        for (int i = 0; i < 4; ++i) {
            digest ^= static_cast<std::uint32_t>(limit) >> (8 * i) & 0xFF;
            digest *= 0x100000001b3u;
        }
        ++count;
        last = level;
    }
    std::fprintf(table ? stderr : stdout,
                 "maxiterfor over %llu float zoom levels, %a to %a: %016llx\n",
                 static_cast<unsigned long long>(count), static_cast<double>(first),
                 static_cast<double>(last), static_cast<unsigned long long>(digest));
    return 0;
}
