// Where kbolt shell's lines come from: a terminal, with line editing and history when the
// build has a line-editing library, or a pipe or file, line by line.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace kbolt::cli {

// No command comes near it; it keeps an endless line (kbolt shell </dev/zero) from taking
// all the memory there is.
inline constexpr std::size_t kMaxShellLineBytes = 64u << 10;

struct InputLine {
  enum class Kind {
    kLine,         // `text` is the line, without its line end
    kEnd,          // the end of the input
    kInterrupted,  // ^C at the prompt: the line typed so far is dropped
    kTooLong,      // a line of more than kMaxShellLineBytes
    kError,        // the input cannot be read: `text` says why
  };
  Kind kind = Kind::kEnd;
  std::string text;
};

class LineInput {
 public:
  virtual ~LineInput() = default;
  virtual InputLine Read() = 0;
};

// A terminal: `prompt` before each line; editing and history where the build has them.
// SIGINT while it waits for a line cancels that line; at any other time it is left as it was.
std::unique_ptr<LineInput> TerminalInput(const char *prompt);
// True when TerminalInput edits lines (the build found the line-editing library).
bool TerminalInputEdits();

// A pipe or a file on descriptor `fd`: the lines as they come, no prompt.
std::unique_ptr<LineInput> StreamInput(int fd);

// While one exists, SIGINT only marks that it came (the terminal's reads are not resumed
// after it), so that a line being typed can be dropped rather than the whole session.
class PromptInterrupt {
 public:
  PromptInterrupt();
  ~PromptInterrupt();
  PromptInterrupt(const PromptInterrupt &) = delete;
  PromptInterrupt &operator=(const PromptInterrupt &) = delete;
  // True once after each SIGINT that came while one existed.
  static bool Take();
};

}  // namespace kbolt::cli
