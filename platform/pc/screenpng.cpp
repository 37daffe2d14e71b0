// The screen written as a PNG, row by row through the PNG writer, for tests and tools.
#include "platform/screenpng.h"

#include <cstdio>
#include <vector>

#include "platform/png.h"
#include "platform/screen.h"

namespace platform {

namespace {

bool writescreen(std::FILE* file) {
    const Screen& s = screen();
    PngRowWriter writer(file, s.width, s.height, "", "");
    std::vector<std::uint8_t> row(static_cast<std::size_t>(s.width));
    for (int y = 0; y < s.height && writer.ok(); ++y) {
        for (int x = 0; x < s.width; ++x) row[x] = s.at(x, y);
        if (!writer.writerow(row.data())) return false;
    }
    return writer.finish();
}

}  // namespace

bool writescreenpng(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = writescreen(file);
    return std::fclose(file) == 0 && written;
}

}  // namespace platform
