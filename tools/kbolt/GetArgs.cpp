// kbolt get: one read, as i2cget makes it.
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

// rest holds ADDRESS, COMMAND, MODE and LENGTH in that order, so its size tells which were given.
// A returned string is the error message; nullopt means that command is filled in.
std::optional<std::string> Arguments(const ToolWords &words, const std::vector<std::string> &rest,
                                     ToolCommand &command) {
  const std::string prefix = words.Prefix();
  if (rest.size() == 1) {
    // An address alone gets mode r, which Get turns into a receive byte with no command sent.
    command.mode = AccessMode{'r', false};
    return std::nullopt;
  }
  if (rest.size() > 4) {
    return prefix + "too many arguments" + words.BusHint() + words.See();
  }
  uint64_t number = 0;
  if (auto problem = words.Number(rest[1], 0xFF, "command", kByteRange, number)) {
    return problem;
  }
  command.command = static_cast<uint8_t>(number);
  // With two words the mode stays as command already had it.
  if (rest.size() >= 3) {
    if (auto problem = words.ModeAllowed(rest[2], "bwcsi", command)) {
      return problem;
    }
  }
  if (rest.size() == 4) {
    // Runs after the mode is read, because only then is it known whether a length applies.
    if (command.mode.kind != 'i') {
      return prefix + "a LENGTH goes with mode i only" + words.BusHint();
    }
    if (auto problem =
            words.Number(rest[3], 256, "length", "the multi-byte read takes 1-256 bytes", number)) {
      return problem;
    }
    // Zero needs its own check, as the 256 above is just the upper limit.
    if (number == 0) {
      return prefix + "length 0: the multi-byte read takes 1-256 bytes";
    }
    command.length = static_cast<unsigned>(number);
  }
  return std::nullopt;
}

}  // namespace

ToolGrammar GetGrammar() {
  return {{},
          nullptr,
          Arguments,
          "kbolt get [-y] [-a] [I2CBUS] ADDRESS [COMMAND [MODE [LENGTH]]] [--board FILE] "
          "[--trace]",
          "One read, printed as i2cget does. No COMMAND: a receive byte. MODE: b byte data\n"
          "(the default), w word data (printed 0xHHLL from the two bytes as sent, low one\n"
          "first), c send byte COMMAND then receive byte, s SMBus block read, i multi-byte\n"
          "read of LENGTH bytes (1-256, default 32); bp, wp, cp and sp with PEC. Exit 1\n"
          "when the transfer fails.\n"};
}

}  // namespace kbolt::cli
