// Where kbolt shell's lines come from: a terminal, with line editing and history when the
// build has a line-editing library, or a pipe or file, line by line.
#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace kbolt::cli {

class LineInput {
 public:
  virtual ~LineInput() = default;
  // The next line without its line end; nullopt at the end of the input.
  virtual std::optional<std::string> Read() = 0;
};

// A terminal: `prompt` before each line; editing and history where the build has them.
std::unique_ptr<LineInput> TerminalInput(const char *prompt);
// True when TerminalInput edits lines (the build found the line-editing library).
bool TerminalInputEdits();

// A pipe or a file: the lines as they come, no prompt.
std::unique_ptr<LineInput> StreamInput(std::istream &in);

}  // namespace kbolt::cli
