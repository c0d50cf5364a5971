#include "tools/kbolt/CommandOptions.h"

#include <getopt.h>

#include "tools/kbolt/MessageText.h"

namespace kbolt::cli {
namespace {

// getopt_long hands back a long-only option as this base plus its index.
constexpr int kLongOnly = 0x100;

std::string Shown(const OptionSpec &spec) {
  return spec.long_name != nullptr && spec.short_name == 0 ? std::string("--") + spec.long_name
                                                           : std::string("-") + spec.short_name;
}

}  // namespace

CommandWords ReadCommandWords(const std::vector<std::string> &args,
                              std::span<const OptionSpec> options, const std::string &program) {
  CommandWords result;
  // getopt_long wants writable C strings; these copies live until it is done.
  std::vector<std::string> copies(args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &copy : copies) {
    argv.push_back(copy.data());
  }
  argv.push_back(nullptr);

  // '-': arguments come back in place (code 1), so options may follow them whatever
  // POSIXLY_CORRECT says; ':': a missing value is reported as ':', and nothing is printed.
  std::string short_options = "-:";
  std::vector<option> long_options;
  for (size_t i = 0; i < options.size(); ++i) {
    const OptionSpec &spec = options[i];
    if (spec.short_name != 0) {
      short_options += spec.short_name;
      if (spec.value_name != nullptr) {
        short_options += ':';
      }
    }
    if (spec.long_name != nullptr) {
      const int code = spec.short_name != 0 ? spec.short_name : kLongOnly + static_cast<int>(i);
      long_options.push_back({spec.long_name,
                              spec.value_name != nullptr ? required_argument : no_argument, nullptr,
                              code});
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  auto spec_of = [&](int code) -> const OptionSpec * {
    for (size_t i = 0; i < options.size(); ++i) {
      const OptionSpec &spec = options[i];
      if ((spec.short_name != 0 && code == spec.short_name) ||
          (spec.short_name == 0 && code == kLongOnly + static_cast<int>(i))) {
        return &spec;
      }
    }
    return nullptr;
  };
  const std::string see = "; " + program + " --help shows the usage";

  optind = 0;  // start afresh: the shell reads many command lines in one process
  opterr = 0;
  const int argc = static_cast<int>(copies.size());
  // getopt_long consumes at least one word per call, so this ends.
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int code =
        getopt_long(argc, argv.data(), short_options.c_str(), long_options.data(), nullptr);
    if (code == -1) {
      break;
    }
    // The word the option came from, for messages: "--vcd=x" names "--vcd".
    std::string word = previous < argc ? copies[static_cast<size_t>(previous)] : std::string();
    if (word.starts_with("--") && word.find('=') != std::string::npos) {
      word = word.substr(0, word.find('='));
    }
    word = QuoteForMessage(word, 40);  // a line from a pipe may hold any byte
    if (code == 1) {
      result.words.push_back({0, "", optarg});
      continue;
    }
    if (code == ':') {
      const OptionSpec *spec = spec_of(optopt);
      const std::string name = spec != nullptr && word.starts_with("--") ? word
                               : spec != nullptr                         ? Shown(*spec)
                                                                         : word;
      result.problem = program + ": " + name + " needs " +
                       (spec != nullptr ? spec->value_name : "a value") + see;
      return result;
    }
    if (code == '?') {
      const OptionSpec *spec = optopt != 0 ? spec_of(optopt) : nullptr;
      if (spec != nullptr && spec->value_name == nullptr && word.starts_with("--")) {
        result.problem = program + ": " + word + " takes no value" + see;
      } else if (optopt != 0 && !word.starts_with("--")) {
        result.problem = program + ": unknown option -" +
                         QuoteForMessage(std::string(1, static_cast<char>(optopt)), 4) + see;
      } else {
        result.problem = program + ": unknown option " + word + see;
      }
      return result;
    }
    const OptionSpec *spec = spec_of(code);
    if (spec == nullptr) {
      result.problem = program + ": unknown option " + word + see;
      return result;
    }
    const std::string shown = word.starts_with("--") ? word : Shown(*spec);
    result.words.push_back(
        {spec->id, shown, spec->value_name != nullptr && optarg != nullptr ? optarg : ""});
  }
  // After "--" getopt_long stops; what follows is arguments.
  for (int i = optind; i < argc; ++i) {
    result.words.push_back({0, "", copies[static_cast<size_t>(i)]});
  }
  return result;
}

}  // namespace kbolt::cli
