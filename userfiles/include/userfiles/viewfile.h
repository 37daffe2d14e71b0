// A view read from a file, for the viewer and the batch renderer alike: a range file, or a PNG
// that carries its view in a text chunk.
#pragma once

#include <string>
#include <vector>

#include "engine/viewrecord.h"
#include "platform/files.h"
#include "userfiles/viewsdir.h"

/// The view in the file at path: the first 44 bytes of a range file, or the kViewKeyword text
/// of a PNG, judged as the viewer judges a range file. Only a regular file is read, so a FIFO
/// or a device never holds the caller up. False with the reason in error otherwise; what was
/// found at path goes to *found when it is given.
bool readviewfile(const std::string& path, ViewRecord& record, std::string& error,
                  platform::FileKind* found = nullptr);

/// What looking for a VIEW found among its candidates (viewcandidates).
struct ViewFound {
    enum class Outcome { found, unusable, missing };
    Outcome outcome = Outcome::missing;
    ViewRecord record{};  // found
    /// The file read (found), or the one that holds no view (unusable), and that candidate's
    /// other fields.
    ViewCandidate file;
    /// unusable: why it holds no view; missing: why the argument as typed could not be read.
    std::string error;
};

/// The view of the first candidate that holds one, the same for the viewer and quor-render.
/// What cannot be opened is passed over, and so is a directory, and a FIFO or a device unless it
/// is typed (it is never read: it could wait for ever); the first regular file that holds no
/// view, or a typed name that is no regular file, ends the search as unusable.
ViewFound findview(const std::vector<ViewCandidate>& candidates);
