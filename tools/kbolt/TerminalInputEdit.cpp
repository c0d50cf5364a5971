// The terminal with libedit: Emacs-style line editing and the session's history (up and
// down arrows, ^R), as in other shells built on it.
#include <editline/readline.h>

#include <cstdlib>

#include "tools/kbolt/LineInput.h"

namespace kbolt::cli {
namespace {

class Edited final : public LineInput {
 public:
  explicit Edited(const char *prompt) : prompt_(prompt) { using_history(); }
  InputLine Read() override {
    const PromptInterrupt interrupt;
    char *line = readline(prompt_);
    if (PromptInterrupt::Take()) {
      std::free(line);
      return {InputLine::Kind::kInterrupted, {}};
    }
    if (line == nullptr) {
      return {InputLine::Kind::kEnd, {}};
    }
    std::string text(line);
    std::free(line);  // readline's buffer is the caller's, from malloc
    if (text.size() > kMaxShellLineBytes) {
      return {InputLine::Kind::kTooLong, {}};
    }
    if (text.find_first_not_of(" \t") != std::string::npos) {
      add_history(text.c_str());
    }
    return {InputLine::Kind::kLine, std::move(text)};
  }

 private:
  const char *prompt_;
};

}  // namespace

std::unique_ptr<LineInput> TerminalInput(const char *prompt) {
  return std::make_unique<Edited>(prompt);
}

bool TerminalInputEdits() {
  return true;
}

}  // namespace kbolt::cli
