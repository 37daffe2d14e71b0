// A view read from a file, for the viewer and the batch renderer alike: a range file, or a PNG
// that carries its view in a text chunk.
#pragma once

#include <string>

#include "engine/rangerecord.h"
#include "platform/files.h"

/// The view in the file at path: the first 44 bytes of a range file, or the kViewKeyword text
/// of a PNG, judged as the viewer judges a range file. Only a regular file is read, so a FIFO
/// or a device never holds the caller up. False with the reason in error otherwise; what was
/// found at path goes to *found when it is given.
bool readviewfile(const std::string& path, RangeRecord& record, std::string& error,
                  platform::FileKind* found = nullptr);
