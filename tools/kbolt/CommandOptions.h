// The options of one kbolt command line, read with the C library's getopt_long, so the
// forms users know from i2c-tools and GNU tools work: combined flags (-ya), --name=value,
// -rVALUE, and -- before arguments that start with a dash.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kbolt::cli {

struct OptionSpec {
  int id;                 // what the command switches on; any value but 0
  char short_name;        // 0: long form only
  const char *long_name;  // null: short form only
  // Null: a flag. Otherwise the option takes a value, named here for messages ("FILE").
  const char *value_name;
};

// An option or an argument, in the order given. `id` 0 is an argument (`value`).
struct CommandWord {
  int id = 0;
  std::string shown;  // as the user would name it: "-r", "--vcd"
  std::string value;
};

struct CommandWords {
  std::vector<CommandWord> words;
  std::optional<std::string> problem;  // the one-line message of the first bad option
};

// Reads args[1..] (args[0] is the command) against `options`. `program` names the
// command in messages ("kbolt get").
CommandWords ReadCommandWords(const std::vector<std::string> &args,
                              std::span<const OptionSpec> options, const std::string &program);

}  // namespace kbolt::cli
