// A view read from a file for the batch renderer: a range file, or a PNG that carries its view
// in a text chunk.
#pragma once

#include <string>

#include "engine/rangerecord.h"

/// The view in the file at path: the first 44 bytes of a range file, or the kViewKeyword text
/// of a PNG, judged as the viewer judges a range file. False with the reason in error otherwise.
bool readviewfile(const std::string& path, RangeRecord& record, std::string& error);
