// Files opened for reading without ever waiting on what is not a regular file, and file names
// made fit to be shown in a message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

/// What a name was found to be when it was opened for reading.
enum class FileKind {
    none,       // nothing there, or nothing this process may open (errno says why)
    regular,    // a regular file
    directory,  // a directory
    other,      // a FIFO, a device or a socket
};

/// path opened for reading ("rb") when it is a regular file; null otherwise, with what was
/// found in kind. Nothing else is read from: a FIFO without a writer would hold up the open
/// and a terminal the read, so they are refused without a wait.
std::FILE* openregularfile(const std::string& path, FileKind& kind);

/// name as typed (UTF-8), with what a terminal would act on made visible, so that a name in
/// a message cannot drive the terminal it is shown on: control characters in caret notation
/// (ESC as ^[, DEL as ^?), C1 controls and the characters that turn text around or break its
/// line as \uXXXX, and bytes that are no UTF-8 as \xXX.
std::string visiblename(std::string_view name);

/// name (UTF-8) in at most `most` characters: a longer one loses its middle, where "..."
/// stands instead, so that its start and its end (a file's number and extension) stay. At least
/// one character of each end is kept, however small `most` is.
std::string shortenedname(std::string_view name, std::size_t most);

}  // namespace platform
