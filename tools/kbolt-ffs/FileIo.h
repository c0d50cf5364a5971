// Reading inputs whole, and writing an output so that it appears complete or not at all.
#pragma once

#include <string>

#include "tools/kbolt-ffs/Bytes.h"

namespace kbolt::ffs {

// Throws FfsError naming the path and the reason.
Bytes ReadWholeFile(const std::string &path);

// Writes to a temporary file next to `path` and renames it into place, so that a failure
// at any point leaves no partial output (and an older file at `path` untouched). Throws
// FfsError naming the path and the reason.
void WriteWholeFile(const std::string &path, const Bytes &bytes);

}  // namespace kbolt::ffs
