#include "viewer/rangefile.h"

#include <cstring>

#include "viewer/startup.h"

// Minimal loading until range files land: only the help switches.
void loadrange(char** argv) {
    const char* a = argv[1];
    if (!std::strcmp(a, "/?") || !std::strcmp(a, "-?") || !strcasecmp(a, "/H") ||
        !strcasecmp(a, "-H") || !std::strcmp(a, "?")) {
        showhelp();
    }
}

void saverange() {}
