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
  std::optional<std::string> Read() override {
    char *line = readline(prompt_);
    if (line == nullptr) {
      return std::nullopt;
    }
    std::string text(line);
    std::free(line);  // readline's buffer is the caller's, from malloc
    if (text.find_first_not_of(" \t") != std::string::npos) {
      add_history(text.c_str());
    }
    return text;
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
