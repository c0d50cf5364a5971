// Runs the kbolt binary the way a user does and keeps what it printed.
#pragma once

#include <string>
#include <vector>

namespace kbolt::testing {

struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// `args` are passed to kbolt after shell quoting; runs in `directory` when given, with
// standard input from `input` (a path; "&-": closed) when given.
Outcome RunKbolt(const std::vector<std::string> &args, const std::string &directory = "",
                 const std::string &input = "");

std::string ReadText(const std::string &path);
void WriteText(const std::string &path, const std::string &text);
// A fresh directory for one test's files, removed with everything in it when the object
// goes (so that a run leaves the temporary directory as it found it).
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// JSON lines with assertion line numbers taken out (they move whenever a driver file is
// edited); file names are relative to the source root as the driver reports them.
std::string Normalize(const std::string &json_lines);

}  // namespace kbolt::testing
