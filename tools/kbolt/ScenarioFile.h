// Reading a scenario or board file: a regular file, or "-" for standard input, of at most
// kMaxScenarioBytes. Anything else (a directory, a device, a file too large to be a
// scenario) is refused with a message that says what the path is and what to give instead.
#pragma once

#include <cstddef>
#include <string>

namespace kbolt::cli {

inline constexpr std::size_t kMaxScenarioBytes = 64u << 20;

struct FileText {
  bool ok = false;
  std::string text;   // the contents when ok
  std::string error;  // one line, "kbolt: ..." when not ok
};

FileText ReadScenarioFile(const std::string &path);

}  // namespace kbolt::cli
