// Reading a scenario or board file: a regular file, or "-" for standard input, of at most
// kMaxScenarioBytes, holding text. Anything else (a directory, a device, a file too large to
// parse, a NUL byte) is refused with a message that says what the path is and what to give
// instead.
#pragma once

#include <cstddef>
#include <string>

namespace kbolt::cli {

// What memory limits: a scenario is parsed whole before anything runs, and parsed it takes
// about three times its size (a 1,000,000-call soak scenario, 68 MB, peaks at 193 MB), so
// 1 GiB of text, some 15 million calls, needs about 3 GiB.
inline constexpr std::size_t kMaxScenarioBytes = std::size_t{1} << 30;

struct FileText {
  bool ok = false;
  std::string text;   // the contents when ok
  std::string error;  // one line, "kbolt: ..." when not ok
};

FileText ReadScenarioFile(const std::string &path);

}  // namespace kbolt::cli
