// Reading a view from a file of any content, as both programs do (quor's start-up and
// quor-render's VIEW): a range file, or a PNG that carries the view in a text chunk, or neither.
// What is taken must be a view the range-file judge accepts: a range file's first 44 bytes, or
// a PNG's text of 88 hexadecimal digits. Run with a low memory limit: no file may make the
// reader take more than a few kilobytes, whatever its chunks claim.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "common.h"
#include "platform/png.h"
#include "userfiles/viewfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::InScratch scratch;
    const std::string path = fuzz::scratchdir() + "/view";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ViewRecord record{};
    std::string error;
    bool taken = false;
    {
        const fuzz::ProgramTraps traps;
        taken = readviewfile(path, record, error);
    }
    if (!taken) {
        if (error.empty()) fuzz::failed("a refused file without a reason");
        return 0;
    }
    const ViewBytes bytes = encodeview(record);
    ViewRecord judged{};
    if (!decodeview(bytes.data(), bytes.size(), judged, error))
        fuzz::failed("a view taken that the range-file judge refuses");
    if (platform::ispngsignature(data, size)) {
        if (std::string(reinterpret_cast<const char*>(data), size).find(kViewKeyword) ==
            std::string::npos)
            fuzz::failed("a view taken from a PNG without a view chunk's keyword");
    } else if (size < bytes.size() || std::memcmp(data, bytes.data(), bytes.size()) != 0) {
        fuzz::failed("the view taken is not the file's first 44 bytes");
    }
    return 0;
}
