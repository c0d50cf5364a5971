// Reading inputs whole, and writing an output so that it appears complete or not at all.
// Shared by the packaging tools (kbolt-ffs, kbolt-ovmf) and kbolt-plan.
#pragma once

#include <string>
#include <vector>

#include "tools/firmware-storage/Bytes.h"

namespace kbolt::ffs {

// A regular file (symbolic links followed) of at most 1 GiB. Throws FfsError naming the
// path and the reason (errno's text, "is a directory", ...).
Bytes ReadWholeFile(const std::string &path);

// "-" is standard output, as in kbolt's --vcd -. A regular file, or a path that does not
// exist yet, is written through a temporary file
// next to it that is renamed into place, so that a failure at any point (SIGINT, SIGTERM
// and SIGHUP included) leaves no partial output and an older file untouched; a symbolic
// link is kept and its target replaced. A file the user may not write is refused, as shell
// redirection refuses it; a file replaced keeps its permissions, a new one gets 0666 less
// the umask. Anything else that exists (a device such as
// /dev/null or /dev/full, a pipe) is written through as it is, never replaced, and a write
// error is reported; a directory is refused. Throws FfsError naming the path and the
// reason.
void WriteWholeFile(const std::string &path, const Bytes &bytes);

// Throws FfsError when `output` exists and is the same file as one of `inputs` (the same
// path, or through a symbolic or hard link): the tools that build a new file from their
// inputs would otherwise replace one of them.
void RefuseOutputThatIsAnInput(const std::string &output, const std::vector<std::string> &inputs);

// Writes Text to standard output and flushes it; throws FfsError when it cannot be
// written whole (a full disk, a closed pipe).
void WriteStandardOutput(const std::string &text);

}  // namespace kbolt::ffs
