// The names a VIEW is looked for under, as a failed test's message shows them.
#pragma once

#include <ostream>

#include "engine/viewsdir.h"

inline void PrintTo(const ViewCandidate& c, std::ostream* out) {
    *out << '"' << c.name << '"' << (c.typed ? " (typed)" : "");
}
