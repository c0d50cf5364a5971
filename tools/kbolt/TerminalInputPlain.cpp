// The terminal without a line-editing library (a build without libedit, such as a static
// kbolt for a small Linux guest): the prompt, then the line as the terminal's own line
// discipline edits it.
#include <unistd.h>

#include <iostream>

#include "tools/kbolt/LineInput.h"

namespace kbolt::cli {
namespace {

class Plain final : public LineInput {
 public:
  explicit Plain(const char *prompt) : prompt_(prompt), lines_(StreamInput(STDIN_FILENO)) {}
  InputLine Read() override {
    std::cout << prompt_ << std::flush;
    const PromptInterrupt interrupt;
    return lines_->Read();
  }

 private:
  const char *prompt_;
  std::unique_ptr<LineInput> lines_;
};

}  // namespace

std::unique_ptr<LineInput> TerminalInput(const char *prompt) {
  return std::make_unique<Plain>(prompt);
}

bool TerminalInputEdits() {
  return false;
}

}  // namespace kbolt::cli
