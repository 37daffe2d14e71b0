// Reading a view from a range file or from a picture that carries one.
#include "engine/viewfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/png.h"

// The first bytes decide the path: a PNG signature sends the view through its text chunk and the
// hex decoder, while other content goes to decoderange with the number of bytes read.
bool readviewfile(const std::string& path, RangeRecord& record, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    RangeBytes bytes{};
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    // Taken before fclose, which may change errno. A short read without an error carries on.
    const int readerror = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readerror != 0) {
        error = std::strerror(readerror);
        return false;
    }
    if (platform::ispngsignature(bytes.data(), size)) {
        std::string hex;
        return platform::readpngtext(path, kViewKeyword, hex, error) &&
               rangefromhex(hex, record, error);
    }
    return decoderange(bytes.data(), size, record, error);
}
