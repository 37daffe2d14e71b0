// Reading a view from a range file or from a picture that carries one.
#include "userfiles/viewfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/png.h"

// Turns a path, or a list of candidate names, into a view record. findview hands each candidate to
// readviewfile, which opens it, tells a PNG from a range file by its leading bytes and decodes it
// accordingly. The file kind reported back then decides whether a failure ends the search or the
// next name is tried.
bool readviewfile(const std::string& path, ViewRecord& record, std::string& error,
                  platform::FileKind* found) {
    platform::FileKind kind = platform::FileKind::none;
    std::FILE* file = platform::openregularfile(path, kind);
    if (found != nullptr) *found = kind;
    if (file == nullptr) {
        if (kind == platform::FileKind::other) {
            error = "not a regular file";
        } else {
            // Apart from a directory, the reason is the errno left by openregularfile, so no other
            // call may come between.
            error = std::strerror(kind == platform::FileKind::directory ? EISDIR : errno);
        }
        return false;
    }
    ViewBytes bytes{};
    const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
    // Kept at once, since later library calls may overwrite errno.
    const int readerror = std::ferror(file) ? errno : 0;
    bool good = false;
    if (readerror != 0) {
        error = std::strerror(readerror);
    } else if (platform::ispngsignature(bytes.data(), size)) {
        std::string hex;
        // The signature test has consumed the first bytes, and the PNG is read from its start.
        std::rewind(file);
        good = platform::readpngtext(file, kViewKeyword, hex, error) &&
               viewfromhex(hex, record, error);
    } else {
        good = decodeview(bytes.data(), size, record, error);
    }
    std::fclose(file);
    return good;
}

ViewFound findview(const std::vector<ViewCandidate>& candidates) {
    ViewFound result;
    result.error = std::strerror(ENOENT);
    for (const ViewCandidate& candidate : candidates) {
        platform::FileKind kind = platform::FileKind::none;
        std::string error;
        if (readviewfile(candidate.name, result.record, error, &kind)) {
            result.outcome = ViewFound::Outcome::found;
            result.file = candidate;
            return result;
        }
        if (kind == platform::FileKind::regular ||
            (kind == platform::FileKind::other && candidate.typed)) {
            result.outcome = ViewFound::Outcome::unusable;
            result.file = candidate;
            result.error = error;
            return result;
        }
        // If several typed candidates are passed over, the last one's reason remains.
        if (candidate.typed) result.error = error;
    }
    return result;
}
