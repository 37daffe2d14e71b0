// Starting the viewer with any argument and any file: loadrange on an argument of any bytes
// and length, with a file of any content (shorter, longer, NaNs, infinities, unnormals, huge
// edges, a PNG) placed under one of the names it tries, or under none. The view must then be
// either the file's 44 bytes (or a PNG's view), taken only when the range-file judge accepts
// them, or the built-in view.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common.h"
#include "platform/backend.h"
#include "platform/console.h"
#include "platform/png.h"
#include "tests/support/memory_backend.h"
#include "viewer/rangefile.h"
#include "viewer/view.h"

namespace fs = std::filesystem;

namespace {

bool within(const fs::path& path, const fs::path& dir) {
    const fs::path p = path.lexically_normal();
    const auto [end, rest] = std::mismatch(dir.begin(), dir.end(), p.begin(), p.end());
    return end == dir.end();
}

fs::path absolute(const std::string& name) {
    const fs::path p(name);
    return p.is_absolute() ? p : fs::path(fuzz::scratchdir()) / p;
}

// Names the loader would open outside the scratch directory are left alone: what they hold is
// not ours, and some (terminals, kernel logs) never end a read.
bool staysinscratch(const std::vector<ViewCandidate>& names) {
    const fs::path dir(fuzz::scratchdir());
    for (const ViewCandidate& candidate : names) {
        const std::string& name = candidate.name;
        struct stat st;
        if (stat(name.c_str(), &st) != 0) continue;
        std::error_code error;
        const fs::path real = fs::weakly_canonical(absolute(name), error);
        if (error || !within(real, dir)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    const std::uint8_t where = in.byte();
    std::string argument = in.text(300);
    const std::string content = in.rest();

    const fuzz::InScratch scratch;
    resetviewstate();
    resetconsole();
    progdir = fuzz::scratchdir();
    startdir = progdir;
    const std::vector<ViewCandidate> names = rangecandidates(argument.c_str());
    if (!staysinscratch(names)) return -1;

    // The file goes under the candidate name the first byte picks, if it is ours to write.
    const std::size_t pick = where % 8;
    if (pick < names.size()) {
        const fs::path target = absolute(names[pick].name).lexically_normal();
        if (within(target, fs::path(fuzz::scratchdir())) && target.has_filename()) {
            std::error_code error;
            fs::create_directories(target.parent_path(), error);
            std::ofstream(target, std::ios::binary).write(content.data(), content.size());
        }
    }

    platform::MemoryBackend machine;
    if (where & 8) machine.typetext(0);  // a function key's two codes waiting: only one is read
    if (where & 16) machine.typetext(' ');

    std::string argv0 = "quor";
    char* argv[] = {argv0.data(), argument.data(), nullptr};
    int status = -1;
    {
        const fuzz::ProgramTraps traps;
        try {
            loadrange(argv);
        } catch (const platform::ProgramExit& exit) {
            status = exit.status;
        }
    }

    const std::string& shown = machine.textoutput;
    if (status != -1) {
        if (status != 1 || shown.find("QUOR v1.3") == std::string::npos)
            fuzz::failed("a help switch did not end with the help text");
        return 0;
    }
    const ViewBytes now = encodeview(currentview());
    if (shown.find("File error") != std::string::npos) {
        if (now != encodeview(kBuiltinView)) fuzz::failed("a refused file changed the view");
        return 0;
    }
    // Taken: exactly the 44 bytes of a file the judge accepts.
    ViewRecord parsed{};
    std::string error;
    if (!decodeview(now.data(), now.size(), parsed, error))
        fuzz::failed("the loader took a view the range-file judge refuses");
    // A PNG carries its view in a text chunk, which the judge has accepted above.
    const bool png = platform::ispngsignature(
        reinterpret_cast<const unsigned char*>(content.data()), content.size());
    if (!png && (content.size() < 44 || std::memcmp(content.data(), now.data(), 44) != 0))
        fuzz::failed("the loaded view is not the file's first 44 bytes");
    return 0;
}
