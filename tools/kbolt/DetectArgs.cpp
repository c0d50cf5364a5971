// kbolt detect: the i2cdetect grid, the bus list (-l) and the functionality table (-F).
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

// Numbering starts at kFirstOwnOption to keep these ids apart from those of the shared options.
enum : int { kList = kFirstOwnOption, kFunctions, kQuick, kRead };

constexpr OptionSpec kOptions[] = {
    {kList, 'l', nullptr, nullptr},
    {kFunctions, 'F', nullptr, nullptr},
    {kQuick, 'q', nullptr, nullptr},
    {kRead, 'r', nullptr, nullptr},
};

// Records one option at a time. Whether -l and -F clash is left to Arguments, which sees the
// command after the options are in.
std::optional<std::string> Option(const ToolWords &words, const CommandWord &option,
                                  ToolCommand &command) {
  switch (option.id) {
    case kList:
      command.list_buses = true;
      return std::nullopt;
    case kFunctions:
      command.functionality = true;
      return std::nullopt;
    default: {
      const ProbeMethod method =
          option.id == kQuick ? ProbeMethod::kQuickWrite : ProbeMethod::kReceiveByte;
      // kAuto means no method has been chosen yet. Repeating -q is therefore harmless, while -q
      // followed by -r is refused.
      if (command.probe != ProbeMethod::kAuto && command.probe != method) {
        return words.Prefix() + "-q and -r exclude each other: give one probe method";
      }
      command.probe = method;
      return std::nullopt;
    }
  }
}

std::optional<std::string> Arguments(const ToolWords &words, const std::vector<std::string> &rest,
                                     ToolCommand &command) {
  const std::string prefix = words.Prefix();
  if (command.list_buses || command.functionality) {
    if (command.list_buses && command.functionality) {
      return prefix + "-l and -F exclude each other: give one";
    }
    // -l allows no word at all, -F allows one, which is then read as the bus. Neither gets as far
    // as the address range below.
    if (rest.size() > (command.list_buses ? 0u : 1u)) {
      return prefix + (command.list_buses ? "-l takes no arguments" : "-F takes only I2CBUS");
    }
    if (rest.size() == 1) {
      return words.Bus(rest[0]);
    }
    return std::nullopt;
  }
  const bool all = command.all_addresses;
  // Set before the words are looked at, so that a command without FIRST LAST keeps the whole
  // range.
  command.first = all ? 0x00 : 0x03;
  command.last = all ? 0x7F : 0x77;
  if (rest.size() == 2) {
    uint64_t first = 0, last = 0;
    if (auto problem = words.Number(rest[0], 0x7F, "FIRST", kAddressRange, first)) {
      return problem;
    }
    if (auto problem = words.Number(rest[1], 0x7F, "LAST", kAddressRange, last)) {
      return problem;
    }
    // Equal values pass and probe a single address.
    if (first > last) {
      return prefix + "FIRST " + rest[0] + " is above LAST " + rest[1];
    }
    // Number has already capped both at 0x7F, so this catches only the reserved ends: 0x00 0x10 is
    // refused without -a and accepted with it, while 0x03 0x77 passes either way.
    if (!all && (first < 0x03 || last > 0x77)) {
      return prefix + "the range " + rest[0] + "-" + rest[1] +
             " leaves 0x03-0x77, the addresses devices use: add -a to probe the reserved ones";
    }
    // Narrowing is lossless here, as both values are at most 0x7F.
    command.first = static_cast<unsigned>(first);
    command.last = static_cast<unsigned>(last);
  } else if (!rest.empty()) {
    return prefix + "give no address, or FIRST LAST" + words.BusHint() + words.See();
  }
  return std::nullopt;
}

}  // namespace

// Ties the option table to its two handlers and the help. The ranges quoted in the help are plain
// text, so a change to the limits in Arguments must be repeated there.
ToolGrammar DetectGrammar() {
  return {kOptions, Option, Arguments,
          "kbolt detect [-y] [-a] [-q|-r] [I2CBUS] [FIRST LAST] [--board FILE] [--trace]\n"
          "       kbolt detect -l | -F [I2CBUS]",
          "The i2cdetect grid: every address from FIRST to LAST (0x03 0x77; -a: 0x00 0x7F)\n"
          "probed through the driver. 0x30-0x37 and 0x50-0x5F are probed with a receive\n"
          "byte (a quick write could change an SPD EEPROM's page), the rest with a quick\n"
          "write; -q quick-writes everywhere, -r reads everywhere. -- is no acknowledge\n"
          "(EFI_DEVICE_ERROR), XX any other failure. -l lists the one bus, -F what the\n"
          "driver's Execute can do on it.\n"};
}

}  // namespace kbolt::cli
