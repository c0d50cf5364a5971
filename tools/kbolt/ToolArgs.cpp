/*
 * Turns the words of one tool command into a ToolCommand, or into a message saying why it is
 * refused, and builds the tools' help texts. ParseToolCommand joins the common options with those
 * of the tool's own grammar, reads the options in one pass, then makes the checks that depend on
 * several of them, and reads the remaining words last, since -y changes what they mean.
 * Throughout, an empty optional means success and a string is the problem to print. The command is
 * filled in along the way, so after a problem it is only partly set and must not be run.
 */
#include "tools/kbolt/ToolArgs.h"

#include "tools/kbolt/FaultOption.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"
#include "tools/kbolt/ToolWords.h"

namespace kbolt::cli {
namespace {

constexpr const char *kCommonHelp =
    "  -y             with it, I2CBUS comes first, as in i2c-tools; on the simulated board\n"
    "                 nothing is asked, with --hardware linux it skips the question\n"
    "  -f             with --hardware linux: go ahead past a bound kernel driver and data\n"
    "                 writes to 0x50-0x57 (SPD EEPROMs); refused on the simulated board\n"
    "  --hardware model|linux\n"
    "                 model (default): the simulated board; linux: this machine's own\n"
    "                 SMBus controller, as root (doc/real-hardware.md)\n"
    "  -a             allow the reserved addresses 0x00-0x02 and 0x78-0x7F\n"
    "  I2CBUS         0 or i2c-0: the driver's Execute works on chipset instance 0 only\n"
    "  --board FILE   the board of a scenario file (its set-up and fault lines; it must\n"
    "                 parse whole, its other lines are not run) instead of the default board\n"
    "  --fault KIND [count=N] [value=N]\n"
    "                 arm a controller fault after the boot, as a scenario's fault line\n"
    "                 does (once per kind)\n"
    "  --json         the run's events as JSON lines (as kbolt run --json) instead of the\n"
    "                 view\n"
    "  --trace        this command's transfers on stderr, the boot folded into one line\n"
    "  --trace-boot   the same with every access of the boot shown too\n"
    "  --vcd OUT.vcd  the SCL/SDA waveform of the whole run (boot included); - is standard\n"
    "                 output, and what the command prints then goes to standard error\n"
    "Options may come anywhere, combined (-ya) or as --name=value; -- ends them. An option\n"
    "with a value is given once. Numbers are decimal or 0x-hex; a leading zero (010) is\n"
    "refused, as i2c-tools would read it as octal. Every command boots a fresh machine, so\n"
    "nothing persists from one command to the next: kbolt shell runs many on one machine.\n";

// The shell's counterpart of kCommonHelp, without the options that belong to the session. An
// option described in both texts has to be changed in both.
constexpr const char *kShellCommonHelp =
    "  -y             with it, I2CBUS comes first, as in i2c-tools\n"
    "  -a             allow the reserved addresses 0x00-0x02 and 0x78-0x7F\n"
    "  I2CBUS         0 or i2c-0: the driver's Execute works on chipset instance 0 only\n"
    "  --fault KIND [count=N] [value=N]\n"
    "                 arm a controller fault for this command, as a scenario's fault line\n"
    "                 does (once per kind)\n"
    "  --json         this command's events as JSON lines instead of the view\n"
    "  --trace        this command's transfers on stderr\n"
    "Options may come anywhere, combined (-ya) or as --name=value; -- ends them. An option\n"
    "with a value is given once. Numbers are decimal or 0x-hex; a leading zero (010) is\n"
    "refused, as i2c-tools would read it as octal. The command runs on the shell's machine:\n"
    "what one command writes, the next one reads. --board, --vcd, --trace-boot, --hardware\n"
    "and -f belong to the session: give them to kbolt shell itself.\n";

// In each entry a 0 means there is no short form, a null name means there is no long form (-a),
// and a null last field means the option takes no value. The ids must differ from 0, which marks a
// plain word, and from the ids of the tools' own options, as one switch tells them all apart.
constexpr OptionSpec kCommonOptions[] = {
    {kOptionHelp, 'h', "help", nullptr},
    {kOptionYes, 'y', "yes", nullptr},
    {kOptionForce, 'f', "force", nullptr},
    {kOptionVersion, 'V', "version", nullptr},
    {kOptionTrace, 0, "trace", nullptr},
    {kOptionTraceBoot, 0, "trace-boot", nullptr},
    {kOptionBoard, 0, "board", "a scenario file"},
    {kOptionVcd, 0, "vcd", "the file to write the waveform to"},
    {kOptionJson, 0, "json", nullptr},
    {kOptionFault, 0, "fault", "KIND [count=N] [value=N]"},
    {kOptionAll, 'a', nullptr, nullptr},
    {kOptionHardware, 0, "hardware", "model or linux"},
    {kOptionPci, 0, "pci", "ADDRESS"},
};

// The grammar supplies what differs between the tools: synopsis, help text, extra options, and the
// functions that read those options and the arguments.
ToolGrammar GrammarOf(Tool tool) {
  switch (tool) {
    case Tool::kDetect:
      return DetectGrammar();
    case Tool::kDump:
      return DumpGrammar();
    case Tool::kGet:
      return GetGrammar();
    case Tool::kSet:
      return SetGrammar();
    case Tool::kCall:
      return CallGrammar();
  }
  // Reached only by a value outside the enum; detect is the fallback in ToolByName too.
  return DetectGrammar();
}

// Covers both ends of the 7-bit range. Callers have already limited the number to 0x7F, so the
// upper test means 0x78-0x7F.
bool Reserved(unsigned address) {
  return address <= 0x02 || address >= 0x78;
}

// The command line again with -y in front of the arguments: what an i2c-tools user meant.
std::string WithYes(const std::vector<std::string> &args) {
  // args[0] is the tool's name, so -y goes right behind it: {"get", "3", "0x50"} becomes "kbolt
  // get -y 3 0x50".
  std::string line = "kbolt " + args[0] + " -y";
  for (size_t i = 1; i < args.size(); ++i) {
    line += ' ';  // not " " + ...: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict)
    line += QuoteForMessage(args[i], 40);
  }
  return line;
}

// Without -y, a first argument that names a bus the way i2c-tools takes it first (i2c-9, or
// a decimal number followed by an address in hex, as in "get 3 0x50"): read as the address
// it would quietly reach another device, so it is refused. 0-2 are left to the reserved
// address check, which says the same.
std::optional<std::string> BusGivenFirst(const ToolWords &words,
                                         const std::vector<std::string> &rest,
                                         const std::vector<std::string> &args) {
  // The caller has made sure that there is at least one argument.
  const std::string &first = rest[0];
  const bool named = first.starts_with("i2c-");
  uint64_t number = 0;
  uint64_t second = 0;
  // Number returns a problem, so !Number means the text was read; the empty names do not matter,
  // as its message is dropped here. The digit test comes first, so a hex first argument is taken
  // as an address without further question.
  const bool decimal = first.find_first_not_of("0123456789") == std::string::npos &&
                       !words.Number(first, 0x7F, "", "", number) && !Reserved(number);
  // "get 3 0x50" matches, while "get 0x50 0x10" fails on its first word and "get 80 16" on its
  // second, so both of those go on as address and argument.
  const bool address_follows = rest.size() >= 2 && rest[1].size() > 2 && rest[1][0] == '0' &&
                               (rest[1][1] == 'x' || rest[1][1] == 'X') &&
                               !words.Number(rest[1], 0x7F, "", "", second) && !Reserved(second);
  if (!named && !(decimal && address_follows)) {
    return std::nullopt;
  }
  std::string problem = words.Prefix() + QuoteForMessage(first, 40) +
                        " names a bus, which i2c-tools takes first: add -y to give it so (" +
                        WithYes(args) +
                        "); kbolt detect -l lists the buses (the simulated board's one: i2c-0)";
  // A decimal first word may really be the address: for "get 80 0x10" the message also offers the
  // hex form of 80, which is 0x50. Here number is set, because without an i2c- name only the
  // decimal case gets this far.
  if (!named) {
    problem += "; if " + first + " is the address, write it in hex (" +
               HexByte(static_cast<uint8_t>(number)) + ")";
  }
  return problem;
}

}  // namespace

// The names are spelled out here, in ToolByName and in ToolName; a new tool has to be added to all
// three.
bool IsToolName(const std::string &name) {
  return name == "detect" || name == "dump" || name == "get" || name == "set" || name == "call";
}

// An unknown or empty name gives detect without any sign of it, so a caller that has to tell the
// difference asks IsToolName first.
Tool ToolByName(const std::string &name) {
  return name == "dump"   ? Tool::kDump
         : name == "get"  ? Tool::kGet
         : name == "set"  ? Tool::kSet
         : name == "call" ? Tool::kCall
                          : Tool::kDetect;
}

const char *ToolName(Tool tool) {
  switch (tool) {
    case Tool::kDetect:
      return "detect";
    case Tool::kDump:
      return "dump";
    case Tool::kGet:
      return "get";
    case Tool::kSet:
      return "set";
    case Tool::kCall:
      return "call";
  }
  return "";
}

std::string ToolHelp(Tool tool, HelpPlace place) {
  const ToolGrammar grammar = GrammarOf(tool);
  if (place == HelpPlace::kCommandLine) {
    return std::string("usage: ") + grammar.synopsis + "\n" + grammar.text + kCommonHelp;
  }
  // In the shell, as typed there: no "kbolt", and no --board, which is the session's.
  std::string synopsis = grammar.synopsis;
  // Every occurrence is removed, as a synopsis may hold several usage lines. The second text takes
  // its leading blank along, so "kbolt get [--board FILE] ADDRESS" would become "get ADDRESS" with
  // one blank left between the words.
  for (const std::string cut : {"kbolt ", " [--board FILE]"}) {
    for (size_t at = synopsis.find(cut); at != std::string::npos; at = synopsis.find(cut)) {
      synopsis.erase(at, cut.size());
    }
  }
  return "usage: " + synopsis + "\n" + grammar.text + kShellCommonHelp;
}

// The caller keeps `given` from one word to the next, starting at false. The message has no
// command prefix, because kbolt soak and the tools each put their own in front.
std::optional<std::string> ReadHardware(const CommandWord &word, bool &given, bool &real) {
  if (given) {
    return word.shown + " given twice: give model or linux once";
  }
  // Set for model as well as linux, so "--hardware model --hardware linux" is refused instead of
  // the last one winning.
  given = true;
  const std::string &value = word.value;
  if (value != "model" && value != "linux") {
    return "--hardware \"" + QuoteForMessage(value, 40) +
           "\": give model (the simulated board) or linux (this machine's controller)";
  }
  // Written only for a valid value; after a problem `real` is as it was.
  real = value == "linux";
  return std::nullopt;
}

std::optional<std::string> ReadPciOption(const std::string &value,
                                         linuxhw::ControllerChoice &choice) {
  // The stored location doubles as the mark that --pci was given, so no separate flag is needed.
  if (choice.pci) {
    return "--pci given twice: give one controller";
  }
  choice.pci = linuxhw::ParsePciLocation(value);
  if (!choice.pci) {
    return "--pci \"" + QuoteForMessage(value, 40) +
           "\": give a PCI address as lspci and sysfs write it (0000:00:1f.3 or 00:1f.3)";
  }
  return std::nullopt;
}

// Accepts "12" and "i2c-12" alike, both giving 12. The text is checked for form only, not for
// whether such a controller exists.
std::optional<std::string> ReadBusChoice(const std::string &text,
                                         linuxhw::ControllerChoice &choice) {
  const std::string digits = text.starts_with("i2c-") ? text.substr(4) : text;
  unsigned number = 0;
  size_t used = 0;
  // Three digits at most keeps std::stoul within range, and the digit test keeps it from throwing
  // on other text. A bare "i2c-" leaves no digits and is refused.
  const bool all_digits = !digits.empty() && digits.size() <= 3 &&
                          digits.find_first_not_of("0123456789") == std::string::npos;
  if (all_digits) {
    number = static_cast<unsigned>(std::stoul(digits, &used));
  }
  // A leading zero is refused, so "012" is not quietly read as 12; a single "0" is a valid number.
  if (!all_digits || (digits.size() > 1 && digits[0] == '0')) {
    return "I2CBUS \"" + QuoteForMessage(text, 40) +
           "\": give the number kbolt detect -l --hardware linux lists the controller by";
  }
  choice.number = number;
  return std::nullopt;
}

// The order of the checks decides which problem the user sees when there are several: option
// values first, then combinations of options, the faults, the bus, the address and the tool's
// arguments, and last the reserved addresses.
std::optional<std::string> ParseToolCommand(const std::vector<std::string> &args,
                                            ToolCommand &command) {
  // With no words at all this gives detect, so the grammar below is always defined.
  command.tool = ToolByName(args.empty() ? "" : args[0]);
  const Tool tool = command.tool;
  const ToolGrammar grammar = GrammarOf(tool);
  std::vector<OptionSpec> options(std::begin(kCommonOptions), std::end(kCommonOptions));
  options.insert(options.end(), grammar.options.begin(), grammar.options.end());
  CommandWords read = ReadCommandWords(args, options, std::string("kbolt ") + ToolName(tool));
  if (read.problem) {
    return read.problem;
  }
  // Has to come before the words are sorted, so that count=N and value=N after --fault belong to
  // the fault and are not taken for arguments of the tool.
  JoinFaultWords(read.words, kOptionFault);

  // -y changes how the arguments are read, wherever it stands.
  bool yes = false;
  // A pass of its own, because ToolWords needs the answer before the first option is read, and -y
  // may be the last word, as in "get 0 0x50 -y".
  for (const CommandWord &word : read.words) {
    yes = yes || word.id == kOptionYes;
  }
  const ToolWords words(tool, yes);
  std::vector<std::string> positional;
  std::vector<std::string> fault_lines;
  bool hardware_given = false;
  for (const CommandWord &word : read.words) {
    switch (word.id) {
      // Id 0 is a word that is no option; what it means is settled after the loop.
      case 0:
        positional.push_back(word.value);
        break;
      case kOptionHelp:
        // Returns at once, so "get --help" is not refused for its missing address. The caller must
        // look at help and version before anything else in the command, as the checks below have
        // not been made.
        command.help = true;
        return std::nullopt;
      case kOptionVersion:
        command.version = true;
        return std::nullopt;
      case kOptionYes:
        command.yes = true;
        break;
      case kOptionForce:
        command.force = true;
        break;
      case kOptionHardware:
        if (auto problem = ReadHardware(word, hardware_given, command.real_hardware)) {
          return words.Prefix() + *problem;
        }
        break;
      case kOptionPci:
        if (auto problem = ReadPciOption(word.value, command.controller)) {
          return words.Prefix() + *problem;
        }
        break;
      case kOptionTrace:
        command.trace = true;
        break;
      case kOptionTraceBoot:
        command.trace = true;
        command.trace_boot = true;
        break;
      case kOptionJson:
        command.json = true;
        break;
      case kOptionAll:
        command.all_addresses = true;
        break;
      case kOptionBoard:
        // An optional that is already set shows the option was given before; --vcd works the same
        // way.
        if (command.board) {
          return words.GivenTwice(word, "one board file");
        }
        command.board = word.value;
        break;
      case kOptionVcd:
        if (command.vcd) {
          return words.GivenTwice(word, "one waveform file");
        }
        command.vcd = word.value;
        break;
      case kOptionFault:
        // Only collected here and read after the loop, so a problem with another option is
        // reported before one in a fault.
        fault_lines.push_back(word.value);
        break;
      default:
        // ReadCommandWords gave only the command's own ids past the common ones.
        if (auto problem = grammar.option(words, word, command)) {
          return problem;
        }
        break;
    }
  }
  // This check and the next wait for the end of the loop, because --hardware linux may follow the
  // option that needs it.
  if (command.controller.pci && !command.real_hardware) {
    return words.Prefix() +
           "--pci needs --hardware linux: the simulated board has one "
           "controller, and no PCI address of this machine's";
  }
  if (command.force && !command.real_hardware) {
    return "kbolt takes no -f on the simulated board: there is no kernel driver to bypass, "
           "every transfer goes through the SMM driver (with --hardware linux, -f goes past a "
           "bound kernel driver and SPD writes)";
  }
  for (const std::string &line : fault_lines) {
    // The list of faults read so far is passed along, which lets a kind given a second time be
    // noticed.
    if (auto problem = ReadFaultOption(words.Prefix(), line, command.faults)) {
      return problem;
    }
  }

  size_t at = 0;
  if (yes) {
    if (positional.empty()) {
      return words.Prefix() + "with -y, I2CBUS comes first: give 0" + words.See();
    }
    // On this machine I2CBUS is the number detect -l lists a controller by; --pci, when
    // given, names it instead.
    if (command.real_hardware) {
      // I2CBUS is checked even when --pci names the controller, so a malformed one is still
      // refused.
      if (auto problem = ReadBusChoice(positional[0], command.controller)) {
        return words.Prefix() + *problem;
      }
      // Leaves a single way to find the controller: with both given, the PCI location stays and
      // the number is dropped.
      if (command.controller.pci) {
        command.controller.number.reset();
      }
    } else if (auto problem = words.Bus(positional[0])) {
      return problem;
    }
    // Skips the bus: "get -y 0 0x50" has the words "0" and "0x50", and `rest` starts at "0x50".
    // Without -y nothing is skipped.
    at = 1;
  }
  const std::vector<std::string> rest(positional.begin() + static_cast<long>(at), positional.end());
  // Detect leaves here because it works on a bus and not on one device; its own reader gets the
  // words, even when there are none, and the address checks below do not apply.
  if (tool == Tool::kDetect) {
    return grammar.arguments(words, rest, command);
  }

  if (rest.empty()) {
    return words.Prefix() + "give the device ADDRESS" + words.See();
  }
  // Has to come before the address is read: in "get 3 0x50" the 3 is a valid address and would
  // pass the check below.
  if (!yes) {
    if (auto problem = BusGivenFirst(words, rest, args)) {
      return problem;
    }
  }
  uint64_t address = 0;
  if (auto problem = words.Number(rest[0], 0x7F, "address", kAddressRange, address)) {
    return problem;
  }
  // The limit of 0x7F just checked makes this narrowing lossless.
  command.address = static_cast<uint8_t>(address);
  // The tool's reader gets `rest` whole, with the address still at rest[0], and its own values
  // start at rest[1].
  if (auto problem = grammar.arguments(words, rest, command)) {
    return problem;
  }
  if (Reserved(command.address) && !command.all_addresses) {
    std::string problem = words.Prefix() + "address " + HexByte(command.address) +
                          " is reserved (0x00-0x02 and 0x78-0x7F): add -a to use it";
    uint64_t bus = 0;
    // A small number may be a bus given without -y: "get 0 0x50" is refused as address 0x00 and
    // also gets the hint to add -y. A reserved address such as 0x7A is over the limit of 3, so it
    // gets no hint.
    if (!yes && !words.Number(rest[0], 3, "", "", bus)) {
      problem += "; if " + rest[0] + " is I2CBUS, as i2c-tools takes it first, add -y (" +
                 WithYes(args) + ")";
    }
    return problem;
  }
  return std::nullopt;
}

}  // namespace kbolt::cli
