// kbolt dump: the i2cdump table of one device, one EE1004 page or both.
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

enum : int { kRange = kFirstOwnOption, kPage };

constexpr OptionSpec kOptions[] = {
    {kRange, 'r', nullptr, "FIRST-LAST, e.g. 0x00-0x7f"},
    {kPage, 0, "page", "0, 1 or all"},
};

// Reads the value of -r into first and last. The command is written only after both numbers and
// their order have passed, so a refused range leaves it as it was.
std::optional<std::string> Range(const ToolWords &words, const CommandWord &option,
                                 ToolCommand &command) {
  const std::string prefix = words.Prefix();
  const std::string &range = option.value;
  // Splits at the first dash: 0x00-0x7f becomes 0x00 and 0x7f, and any further dash ends up in the
  // LAST part, for Number to judge.
  const size_t dash = range.find('-');
  uint64_t first = 0, last = 0;
  if (dash == std::string::npos) {
    return prefix + "-r \"" + QuoteForMessage(range, 40) + "\": give FIRST-LAST, e.g. 0x00-0x7f";
  }
  if (auto problem = words.Number(range.substr(0, dash), 0xFF, "FIRST", kByteRange, first)) {
    return problem;
  }
  if (auto problem = words.Number(range.substr(dash + 1), 0xFF, "LAST", kByteRange, last)) {
    return problem;
  }
  if (first > last) {
    return prefix + "-r " + QuoteForMessage(range, 40) + ": FIRST is above LAST";
  }
  command.first = static_cast<unsigned>(first);
  command.last = static_cast<unsigned>(last);
  // Option uses this to refuse a second -r, and Arguments uses it to keep the range from being
  // replaced by the default and to reject -r with --page all.
  command.range_given = true;
  return std::nullopt;
}

std::optional<std::string> Option(const ToolWords &words, const CommandWord &option,
                                  ToolCommand &command) {
  switch (option.id) {
    case kRange:
      if (command.range_given) {
        return words.GivenTwice(option, "one range");
      }
      return Range(words, option, command);
    default: {
      // Either form of --page blocks another, so page and all_pages are never both set: --page all
      // --page 1 is refused.
      if (command.page || command.all_pages) {
        return words.GivenTwice(option, "one page");
      }
      // The word all is matched before the value is read as a number, which may only be 0 or 1.
      if (option.value == "all") {
        command.all_pages = true;
        return std::nullopt;
      }
      uint64_t page = 0;
      if (auto problem = words.Number(option.value, 1, "page",
                                      "an EE1004 SPD has pages 0 and 1, and all is both", page)) {
        return problem;
      }
      command.page = static_cast<unsigned>(page);
      return std::nullopt;
    }
  }
}

// Needs the options already recorded in the command, as it checks them against the mode and fills
// in the default range. ADDRESS, in rest[0], is not read here.
std::optional<std::string> Arguments(const ToolWords &words, const std::vector<std::string> &rest,
                                     ToolCommand &command) {
  const std::string prefix = words.Prefix();
  if (rest.size() > 2) {
    return prefix + "give ADDRESS and at most a MODE" + words.BusHint() + words.See();
  }
  if (rest.size() == 2) {
    // Without -y, a second word that does not look like a mode gets a message with the bus hint.
    // With -y, it goes straight to ModeAllowed.
    if (!words.yes() && !words.LooksLikeMode(rest[1])) {
      return prefix + "mode \"" + QuoteForMessage(rest[1], 20) + "\" is not one of b, w, c, s, i" +
             words.BusHint();
    }
    if (auto problem = words.ModeAllowed(rest[1], "bwcsi", command)) {
      return problem;
    }
  }
  // Comes after the MODE word has been handled, because the test depends on the final mode.
  if (command.all_pages) {
    if (command.mode.kind != 'b' && command.mode.kind != 'i') {
      return prefix + "--page all reads both pages byte by byte: give mode b or i";
    }
    // Range stops at 0xFF, so -r could not name a byte in the second half of the 512-byte table.
    if (command.range_given) {
      return prefix + "--page all dumps all 512 bytes: for part of them give --page 0 or 1 with -r";
    }
  }
  // Only fills in the full 256 commands when no -r was given; unconditionally, it would overwrite
  // what Range stored.
  if (!command.range_given) {
    command.first = 0x00;
    command.last = 0xFF;
  }
  return std::nullopt;
}

}  // namespace

// The mode letters in the help repeat the bwcsi list that Arguments passes to ModeAllowed, so keep
// the two in step.
ToolGrammar DumpGrammar() {
  return {kOptions, Option, Arguments,
          "kbolt dump [-y] [-a] [-r FIRST-LAST] [I2CBUS] ADDRESS [MODE] [--page 0|1|all] "
          "[--board FILE] [--trace]",
          "The i2cdump table of one device. MODE: b byte data (the default), w word data,\n"
          "c consecutive receive bytes after a send byte of FIRST, s one SMBus block read\n"
          "at command FIRST, i multi-byte reads of 32 bytes; bp, wp, cp and sp with PEC\n"
          "(the driver takes none on the multi-byte read). -r limits the commands read.\n"
          "--page 0|1 first selects that page of the DDR4 SPD EEPROMs (EE1004: a send byte\n"
          "to 0x36 or 0x37); --page all dumps both as one 512-byte table (rows 000-1f0),\n"
          "as decode-dimms -x reads it.\n"};
}

}  // namespace kbolt::cli
