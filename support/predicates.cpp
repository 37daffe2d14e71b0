// The value predicates.
#include "support/predicates.h"

#include <cstdarg>
#include <cstdint>

// Values are 16-bit: an argument that only matches in its low 16 bits still matches.
static std::int16_t narrow(int v) {
    return static_cast<std::int16_t>(v);
}

int isin(int v, ...) {
    va_list args;
    va_start(args, v);
    int found = 0;
    for (;;) {
        const std::int16_t candidate = narrow(va_arg(args, int));
        // Compared before the end test, so the marker itself is found.
        if (candidate == narrow(v)) {
            found = 1;
            break;
        }
        if (candidate == narrow(ENDLIST)) break;
    }
    va_end(args);
    return found;
}

int inrange(int v, int lo, int hi) {
    return narrow(lo) <= narrow(v) && narrow(v) <= narrow(hi);
}

int between(int v, int lo, int hi) {
    return narrow(lo) < narrow(v) && narrow(v) < narrow(hi);
}
