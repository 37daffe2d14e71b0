// The back end in use: installed by main or by a test before anything else runs.
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Backend* current = nullptr;
}

Backend& backend() {
    if (current == nullptr) {
        // A programming error: main (or a test) installs the back end before anything runs.
        std::fputs("quor: no platform back end installed\n", stderr);
        std::abort();
    }
    return *current;
}

void setbackend(Backend* b) {
    current = b;
}

}  // namespace platform
