// The words of a tool command's arguments, read the same way by every command: numbers,
// I2CBUS, access modes, and the messages that say what to type instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {

// The options every tool command takes; a command's own start at kFirstOwnOption.
enum CommonOption : int {
  kOptionHelp = 1,
  kOptionYes,
  kOptionForce,
  kOptionVersion,
  kOptionTrace,
  kOptionTraceBoot,
  kOptionBoard,
  kOptionVcd,
  kOptionJson,
  kOptionFault,
  kOptionAll,
  kOptionHardware,
  kOptionPci,
  kFirstOwnOption = 32,
};

inline constexpr const char *kByteRange = "a byte is 0-255 (0x00-0xFF)";
inline constexpr const char *kWordRange = "a word is 0-65535 (0x0000-0xFFFF)";
inline constexpr const char *kAddressRange = "a device address is 7 bits, 0x00-0x7F";

class ToolWords {
 public:
  ToolWords(Tool tool, bool yes) : tool_(tool), yes_(yes) {}

  Tool tool() const { return tool_; }
  bool yes() const { return yes_; }
  // "kbolt get: "
  std::string Prefix() const;
  // "; kbolt get --help shows the usage"
  std::string See() const;
  // Without -y, what to add when the first argument may have been meant as I2CBUS.
  std::string BusHint() const;

  std::optional<std::string> Number(const std::string &text, uint64_t max, const char *what,
                                    const char *range, uint64_t &out) const;
  std::optional<std::string> Bus(const std::string &text) const;
  bool LooksLikeMode(const std::string &text) const;
  // Sets command.mode when `text` is one of `kinds` (with p for PEC).
  std::optional<std::string> ModeAllowed(const std::string &text, const std::string &kinds,
                                         ToolCommand &command) const;
  // An option given a second time (flags may repeat harmlessly; values may not).
  std::string GivenTwice(const CommandWord &option, const char *what) const;

 private:
  Tool tool_;
  bool yes_;
};

// One tool command's own grammar: its options beyond the common ones and what they set
// (`option` is null for a command with none), how its arguments (after I2CBUS) are read,
// and its help.
struct ToolGrammar {
  std::span<const OptionSpec> options;
  std::optional<std::string> (*option)(const ToolWords &words, const CommandWord &option,
                                       ToolCommand &command);
  std::optional<std::string> (*arguments)(const ToolWords &words,
                                          const std::vector<std::string> &rest,
                                          ToolCommand &command);
  const char *synopsis;
  const char *text;
};

ToolGrammar DetectGrammar();
ToolGrammar DumpGrammar();
ToolGrammar GetGrammar();
ToolGrammar SetGrammar();
ToolGrammar CallGrammar();

// set and call: COMMAND [VALUE ...] [MODE] after ADDRESS. The VALUE words are returned as
// typed; command.mode is set when a MODE was given (`given`).
std::optional<std::string> CommandAndValues(const ToolWords &words,
                                            const std::vector<std::string> &rest, const char *kinds,
                                            ToolCommand &command, std::vector<std::string> &values,
                                            bool &given);
// Reads the VALUE words as bytes or (for mode w) words into command.values.
std::optional<std::string> ReadValues(const ToolWords &words,
                                      const std::vector<std::string> &values, ToolCommand &command);

}  // namespace kbolt::cli
