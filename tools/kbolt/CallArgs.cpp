// kbolt call: a process call, word or block, which i2c-tools has no command for.
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

// The block process call's bytes sent and its reply share the controller's 32-byte block
// buffer, and a reply has at least one byte.
constexpr size_t kMostSent = 31;

std::optional<std::string> Arguments(const ToolWords &words, const std::vector<std::string> &rest,
                                     ToolCommand &command) {
  const std::string prefix = words.Prefix();
  std::vector<std::string> values;
  bool given = false;
  if (auto problem = CommandAndValues(words, rest, "ws", command, values, given)) {
    return problem;
  }
  if (!given) {
    command.mode.kind = 'w';
  }
  if (command.mode.kind == 'w' && values.size() != 1) {
    return prefix + "a process call sends one word VALUE; mode s sends bytes" + words.BusHint();
  }
  if (command.mode.kind == 's' && (values.empty() || values.size() > kMostSent)) {
    return prefix + "a block process call sends 1-31 bytes, " + std::to_string(values.size()) +
           " given: the bytes sent and the reply share 32";
  }
  return ReadValues(words, values, command);
}

}  // namespace

ToolGrammar CallGrammar() {
  return {{},
          nullptr,
          Arguments,
          "kbolt call [-y] [-a] [I2CBUS] ADDRESS COMMAND VALUE ... [MODE] [--board FILE] "
          "[--trace]",
          "A process call, which i2c-tools has no command for. MODE: w (the default) sends\n"
          "one word VALUE and prints the word answered; s is the block write-block read\n"
          "process call: the VALUEs are the bytes sent (1-31), the reply is printed as\n"
          "i2cget prints a block; the bytes sent and the reply together are at most 32.\n"
          "wp and sp with PEC. Exit 1 when the transfer fails.\n"};
}

}  // namespace kbolt::cli
