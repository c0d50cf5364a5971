#include "KboltBinary.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace kbolt::testing {
namespace {

std::string Quote(const std::string &text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

}  // namespace

std::string ReadText(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteText(const std::string &path, const std::string &text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kbolt-test-XXXXXX").string();
  const char *made = mkdtemp(pattern.data());
  path_ = made != nullptr ? std::string(made) : std::string();
}

ScratchDirectory::~ScratchDirectory() {
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

Outcome RunKbolt(const std::vector<std::string> &args, const std::string &directory,
                 const std::string &input) {
  const ScratchDirectory scratch;
  const std::string out_path = scratch.path() + "/stdout";
  const std::string err_path = scratch.path() + "/stderr";
  std::string command;
  if (!directory.empty()) {
    command = "cd " + Quote(directory) + " && ";
  }
  command += Quote(KBOLT_BINARY);
  for (const std::string &arg : args) {
    command += " " + Quote(arg);
  }
  command += input == "&-" ? std::string(" <&-")
                           : " <" + Quote(input.empty() ? std::string("/dev/null") : input);
  command += " >" + Quote(out_path) + " 2>" + Quote(err_path);
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadText(out_path);
  outcome.err = ReadText(err_path);
  return outcome;
}

std::string Normalize(const std::string &json_lines) {
  // File names come out relative to the source root already; only line numbers are left
  // out, so that an edit elsewhere in a driver file does not move the golden files.
  static const std::regex assert_line("(\\{\"event\":\"assert\",.*\"line\":)[0-9]+");
  // "$01" is group 1; the 0 after it is the line number put in its place.
  return std::regex_replace(json_lines, assert_line, "$010");
}

}  // namespace kbolt::testing
