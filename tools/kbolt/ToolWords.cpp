/*
 * Turns typed words into numbers, bus checks and access modes. Each reader returns nullopt on
 * success and otherwise a finished message that already carries the command's prefix. Bus,
 * CommandAndValues and ReadValues all read their numbers through Number, so the rules on leading
 * zeros and ranges are the same everywhere. CommandAndValues has to run before ReadValues, because
 * the mode it stores decides whether the values are bytes or words.
 */
#include "tools/kbolt/ToolWords.h"

#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {
namespace {

// Used only to show what a refused number would have meant: "017" gives 1 * 8 + 7 = 15. The limit
// is tested before multiplying, and (UINT64_MAX >> 3) * 8 + 7 is exactly UINT64_MAX, so the sum
// cannot wrap.
std::optional<uint64_t> ParseOctal(const std::string &text) {
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) {
      return std::nullopt;
    }
    value = value * 8 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

// Digits of decimal or 0x-hex that ParseNumber refused: a number too large for 64 bits,
// which is out of range rather than not a number.
bool IsNumberTooLarge(const std::string &text) {
  // A bare "0x" does not count as hex here; its x then fails the decimal digit test, so it is
  // reported as a bad number and not as too large.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  return !digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF"
                                                         : "0123456789") == std::string::npos;
}

// "b", "w", "c", "s", "i", with a "p" suffix for PEC.
std::optional<AccessMode> Mode(const std::string &text) {
  // The suffix counts only in second place: "wp" is word data with PEC, "pw" is refused.
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != 'p')) {
    return std::nullopt;
  }
  const char kind = text[0];
  if (kind != 'b' && kind != 'w' && kind != 'c' && kind != 's' && kind != 'i') {
    return std::nullopt;
  }
  return AccessMode{kind, text.size() == 2};
}

}  // namespace

std::string ToolWords::Prefix() const {
  return std::string("kbolt ") + ToolName(tool_) + ": ";
}

std::string ToolWords::See() const {
  return std::string("; kbolt ") + ToolName(tool_) + " --help shows the usage";
}

std::string ToolWords::BusHint() const {
  return yes_ ? std::string()
              : std::string(" (to give I2CBUS first, as i2c-tools takes it, add -y)");
}

std::optional<std::string> ToolWords::Number(const std::string &text, uint64_t max,
                                             const char *what, const char *range,
                                             uint64_t &out) const {
  const std::string shown = QuoteForMessage(text, 40);
  // A lone "0" and "0x10" pass. "010" is refused with its octal value, 8, in the message; "08" is
  // no octal number, so its message names no value.
  if (text.size() > 1 && text[0] == '0' && text[1] != 'x' && text[1] != 'X') {
    const std::optional<uint64_t> octal = ParseOctal(text);
    return Prefix() + what + " \"" + shown + "\" has a leading zero, which i2c-tools reads " +
           (octal ? "as octal (" + std::to_string(*octal) + ")" : std::string("as octal")) +
           ": write it without the zero, or as 0x-hex";
  }
  const std::optional<uint64_t> value = ParseNumber(text);
  // With a max of 0xFF, "abc" is a bad number, while "300" and a 30-digit decimal are both out of
  // range. `out` is written only on success.
  if (!value && !IsNumberTooLarge(text)) {
    return Prefix() + "bad number \"" + shown + "\" for " + what +
           ": numbers are decimal (16) or 0x-hex (0x10)";
  }
  if (!value || *value > max) {
    return Prefix() + what + " " + shown + " out of range: " + range;
  }
  out = *value;
  return std::nullopt;
}

std::optional<std::string> ToolWords::Bus(const std::string &text) const {
  const std::string digits = text.starts_with("i2c-") ? text.substr(4) : text;
  uint64_t bus = 0;
  // The maximum is left wide open so that small wrong buses reach the more helpful messages below;
  // a device address typed in the bus's place, such as 0x50 (80), gets the -y explanation.
  if (auto problem = Number(digits, UINT64_MAX, "I2CBUS", "there is one bus, 0", bus)) {
    return problem;
  }
  if (bus >= 1 && bus <= 3) {
    return Prefix() + "I2CBUS " + std::to_string(bus) +
           ": the driver's Execute always works on the controller of chipset instance 0; "
           "give 0";
  }
  if (bus != 0) {
    // Most often a habit crossed with another: -y given, the bus left out.
    return Prefix() + "no I2CBUS " + QuoteForMessage(text, 40) +
           ": -y makes the first argument I2CBUS, as in i2c-tools; give -y 0 ADDRESS ..., "
           "or leave out -y and the bus";
  }
  return std::nullopt;
}

// Tests only the first letter, so a mistyped mode such as "z" still goes to ModeAllowed and is
// answered with the list of modes. "i2c-0" is left out because it names a bus.
bool ToolWords::LooksLikeMode(const std::string &text) const {
  return !text.empty() && text[0] >= 'a' && text[0] <= 'z' && !text.starts_with("i2c-");
}

// `command` changes only when the mode is accepted.
std::optional<std::string> ToolWords::ModeAllowed(const std::string &text, const std::string &kinds,
                                                  ToolCommand &command) const {
  const std::optional<AccessMode> mode = Mode(text);
  if (!mode || kinds.find(mode->kind) == std::string::npos) {
    std::string list;
    for (const char k : kinds) {
      list += std::string(list.empty() ? "" : ", ") + k;
    }
    // text[0] is safe to read even for an empty word: std::string yields a null character there,
    // which matches neither this test nor the digit test below.
    if (tool_ == Tool::kSet && text[0] == 'i') {
      return Prefix() + "no mode i: the driver has no multi-byte write; s writes an SMBus block";
    }
    // A digit where a mode belongs suggests the words are shifted by one, as when I2CBUS was typed
    // without -y, so the hint is added.
    const bool number = text[0] >= '0' && text[0] <= '9';
    return Prefix() + "mode \"" + QuoteForMessage(text, 20) + "\" is not one of " + list +
           " (add p for PEC)" + (number ? BusHint() : std::string());
  }
  if (mode->kind == 'i' && mode->pec) {
    return Prefix() +
           "no PEC on the multi-byte read: the driver refuses it (EFI_UNSUPPORTED); give i";
  }
  command.mode = *mode;
  command.mode_given = true;
  return std::nullopt;
}

std::string ToolWords::GivenTwice(const CommandWord &option, const char *what) const {
  return Prefix() + option.shown + " given twice: give " + what;
}

// rest[0], the address, is counted but not read here. For 0x50 0x10 0x1234 w the command becomes
// 0x10, the values are left as "0x1234", the mode is w and `given` is true. A missing VALUE is not
// refused: `values` simply comes back empty.
std::optional<std::string> CommandAndValues(const ToolWords &words,
                                            const std::vector<std::string> &rest, const char *kinds,
                                            ToolCommand &command, std::vector<std::string> &values,
                                            bool &given) {
  const bool call = words.tool() == Tool::kCall;
  if (rest.size() < 2) {
    return words.Prefix() + "give ADDRESS and COMMAND" + (call ? " and VALUE" : "") + words.See();
  }
  uint64_t number = 0;
  if (auto problem = words.Number(rest[1], 0xFF, "command", kByteRange, number)) {
    return problem;
  }
  command.command = static_cast<uint8_t>(number);
  values.assign(rest.begin() + 2, rest.end());
  given = false;
  // Only the last word can be the mode; a letter earlier on stays among the values for ReadValues
  // to judge. With no mode word, command.mode keeps what it had.
  if (!values.empty() && words.LooksLikeMode(values.back())) {
    if (auto problem = words.ModeAllowed(values.back(), kinds, command)) {
      return problem;
    }
    values.pop_back();
    given = true;
  }
  return std::nullopt;
}

// Every mode but w, block mode included, reads bytes: 256 is refused under b and accepted under w.
// Values are appended to what command.values already holds, and those read before a bad one stay
// there. How many there are is not checked.
std::optional<std::string> ReadValues(const ToolWords &words,
                                      const std::vector<std::string> &values,
                                      ToolCommand &command) {
  const bool word = command.mode.kind == 'w';
  for (const std::string &value : values) {
    uint64_t number = 0;
    if (auto problem = words.Number(value, word ? 0xFFFF : 0xFF, word ? "word" : "byte",
                                    word ? kWordRange : kByteRange, number)) {
      return problem;
    }
    command.values.push_back(static_cast<uint16_t>(number));
  }
  return std::nullopt;
}

}  // namespace kbolt::cli
