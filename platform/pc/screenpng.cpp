// The screen written as a PNG, row by row through the PNG writer, for tests and tools.
#include "platform/screenpng.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/png.h"
#include "platform/screen.h"

namespace platform {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool writescreenpng(const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    const Screen& s = screen();
    PngRowWriter writer(file.get(), s.width, s.height, "", "");
    std::vector<std::uint8_t> row(static_cast<std::size_t>(s.width));
    for (int y = 0; y < s.height && writer.ok(); ++y) {
        for (int x = 0; x < s.width; ++x) row[x] = s.at(x, y);
        if (!writer.writerow(row.data())) return false;
    }
    return writer.finish();
}

}  // namespace platform
