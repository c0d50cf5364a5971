// kbolt set: one write, as i2cset makes it, with its read-merge-write (-m) and its read
// back (-r).
#include "HostPlatform/Firmware/Names.h"
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

// The ids start at kFirstOwnOption to stay apart from the lower ids in use for other options.
enum : int { kMask = kFirstOwnOption, kReadBack };

constexpr OptionSpec kOptions[] = {
    {kMask, 'm', nullptr, "MASK, the bits of VALUE to write"},
    {kReadBack, 'r', nullptr, nullptr},
};

// Returns a message for a bad option, or nullopt once it is stored in command. A repeated -r
// changes nothing, while a second -m is refused because two masks could disagree.
std::optional<std::string> Option(const ToolWords &words, const CommandWord &option,
                                  ToolCommand &command) {
  switch (option.id) {
    case kReadBack:
      command.read_back = true;
      return std::nullopt;
    default: {
      if (command.mask) {
        return words.GivenTwice(option, "one mask");
      }
      uint64_t mask = 0;
      // The mode may still be unknown here, so the mask is held to 16 bits only; Arguments narrows
      // it to 8 for mode b.
      if (auto problem = words.Number(option.value, 0xFFFF, "mask", kWordRange, mask)) {
        return problem;
      }
      command.mask = static_cast<uint16_t>(mask);
      return std::nullopt;
    }
  }
}

std::optional<std::string> Arguments(const ToolWords &words, const std::vector<std::string> &rest,
                                     ToolCommand &command) {
  const std::string prefix = words.Prefix();
  std::vector<std::string> values;
  bool given = false;
  if (auto problem = CommandAndValues(words, rest, "bwsc", command, values, given)) {
    return problem;
  }
  char &kind = command.mode.kind;
  // Without a mode the number of values decides: none gives 'r' (send byte), one gives 'b', and
  // two or more are refused, since a block write has to be asked for with s.
  if (!given) {
    if (values.size() > 1) {
      return prefix + std::to_string(values.size()) + " values need mode s (an SMBus block write)";
    }
    kind = values.empty() ? 'r' : 'b';
  } else if (kind == 'c') {
    // c and a missing VALUE both mean a send byte, so they share the letter 'r' and the checks
    // below need to know only that one.
    kind = 'r';
  }
  if (kind == 'r' && !values.empty()) {
    return prefix + "a send byte sends COMMAND alone: drop the VALUE, or give mode b";
  }
  if ((kind == 'b' || kind == 'w') && values.size() != 1) {
    return prefix + std::string("mode ") + kind + " writes one VALUE" + words.BusHint();
  }
  if (kind == 's' && (values.empty() || values.size() > 32)) {
    return prefix + "a block holds 1-32 bytes, " + std::to_string(values.size()) + " given";
  }
  if ((command.mask || command.read_back) && kind != 'b' && kind != 'w') {
    return prefix + (command.mask ? "-m" : "-r") +
           " goes with modes b and w: a send byte or a block write has no register to read";
  }
  // Possible only now that the mode is settled: -m 0x1FF passes with mode w and is refused with
  // mode b.
  if (command.mask && kind == 'b' && *command.mask > 0xFF) {
    return prefix + "mask " + fw::HexText(*command.mask, 4) +
           " out of range for mode b: " + kByteRange;
  }
  // The values are read last, once kind is final and their number is known to suit it.
  return ReadValues(words, values, command);
}

}  // namespace

ToolGrammar SetGrammar() {
  return {kOptions, Option, Arguments,
          "kbolt set [-y] [-a] [-m MASK] [-r] [I2CBUS] ADDRESS COMMAND [VALUE ...] [MODE] "
          "[--board FILE] [--trace]",
          "One write, as i2cset does. No VALUE: a send byte of COMMAND. MODE: b byte data\n"
          "(the default with one VALUE), w word data, s SMBus block write of the VALUEs\n"
          "(1-32 bytes), c send byte; bp, wp, sp and cp with PEC. -m MASK (b and w) reads\n"
          "the register first and writes only the bits set in MASK from VALUE; -r (b and w)\n"
          "reads it back after the write and compares. Prints nothing, or with -r what was\n"
          "read back; exit 1 when a transfer fails or the read back differs.\n"};
}

}  // namespace kbolt::cli
