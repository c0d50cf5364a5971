#include "tools/kbolt/ToolArgs.h"

#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {
namespace {

constexpr const char *kCommonHelp =
    "  -y             accepted and ignored (kbolt never prompts); with it, I2CBUS comes\n"
    "                 first, as in i2c-tools\n"
    "  I2CBUS         0 or i2c-0: the driver's Execute works on chipset instance 0 only\n"
    "  --board FILE   the board of a scenario file (its set-up and fault lines; it must\n"
    "                 parse whole, its other lines are not run) instead of the default board\n"
    "  --trace        this command's transfers on stderr, the boot folded into one line\n"
    "  --trace-boot   the same with every access of the boot shown too\n"
    "  --vcd OUT.vcd  the SCL/SDA waveform of the whole run (boot included)\n"
    "Numbers are decimal or 0x-hex; a leading zero (010) is refused, as i2c-tools would read\n"
    "it as octal. Every command boots a fresh machine, so nothing persists from one command\n"
    "to the next: to see a set in a get, write both as execute lines of one scenario.\n";

struct Usage {
  const char *synopsis;
  const char *text;
};

Usage UsageOf(Tool tool) {
  switch (tool) {
    case Tool::kDetect:
      return {
          "kbolt detect [-y] [-a] [-q|-r] [I2CBUS] [FIRST LAST] [--board FILE] [--trace]\n"
          "       kbolt detect -l | -F [I2CBUS]",
          "The i2cdetect grid: every address from FIRST to LAST (0x03 0x77; -a: 0x00 0x7F)\n"
          "probed through the driver. 0x30-0x37 and 0x50-0x5F are probed with a receive\n"
          "byte (a quick write could change an SPD EEPROM's page), the rest with a quick\n"
          "write; -q quick-writes everywhere, -r reads everywhere. -- is no acknowledge\n"
          "(EFI_DEVICE_ERROR), XX any other failure. -l lists the one bus, -F what the\n"
          "driver's Execute can do on it.\n"};
    case Tool::kDump:
      return {
          "kbolt dump [-y] [-r FIRST-LAST] [I2CBUS] ADDRESS [MODE] [--page N] [--board FILE] "
          "[--trace]",
          "The i2cdump table of one device. MODE: b byte data (the default), w word data,\n"
          "c consecutive receive bytes after a send byte of FIRST, s one SMBus block read\n"
          "at command FIRST, i multi-byte reads of 32 bytes; bp, wp, cp and sp with PEC\n"
          "(the driver takes none on the multi-byte read). -r limits the commands read.\n"
          "--page 0|1 first selects that page of the DDR4 SPD EEPROMs (EE1004: a send byte\n"
          "to 0x36 or 0x37).\n"};
    case Tool::kGet:
      return {"kbolt get [-y] [I2CBUS] ADDRESS [COMMAND [MODE [LENGTH]]] [--board FILE] [--trace]",
              "One read, printed as i2cget does. No COMMAND: a receive byte. MODE: b byte data\n"
              "(the default), w word data (printed 0xHHLL from the two bytes as sent, low one\n"
              "first), c send byte COMMAND then receive byte, s SMBus block read, i multi-byte\n"
              "read of LENGTH bytes (1-256, default 32); bp, wp, cp and sp with PEC. Exit 1\n"
              "when the transfer fails.\n"};
    case Tool::kSet:
      return {"kbolt set [-y] [I2CBUS] ADDRESS COMMAND [VALUE ...] [MODE] [--board FILE] [--trace]",
              "One write, as i2cset does. No VALUE: a send byte of COMMAND. MODE: b byte data\n"
              "(the default with one VALUE), w word data, s SMBus block write of the VALUEs\n"
              "(1-32 bytes), c send byte; bp, wp, sp and cp with PEC. Prints nothing; exit 1\n"
              "when the transfer fails.\n"};
    case Tool::kCall:
      return {"kbolt call [-y] [I2CBUS] ADDRESS COMMAND VALUE ... [MODE] [--board FILE] [--trace]",
              "A process call, which i2c-tools has no command for. MODE: w (the default) sends\n"
              "one word VALUE and prints the word answered; s is the block write-block read\n"
              "process call: the VALUEs are the bytes sent (1-32), the reply is printed as\n"
              "i2cget prints a block; wp and sp with PEC. Exit 1 when the transfer fails.\n"};
  }
  return {"", ""};
}

const char *NameOf(Tool tool) {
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

class ArgParser {
 public:
  ArgParser(Tool tool, ToolCommand &command) : tool_(tool), command_(command) {}

  std::string Prefix() const { return std::string("kbolt ") + NameOf(tool_) + ": "; }

  std::optional<std::string> Number(const std::string &text, uint64_t max, const char *what,
                                    const char *range, uint64_t &out) const {
    const std::string shown = QuoteForMessage(text, 40);
    if (text.size() > 1 && text[0] == '0' && text[1] != 'x' && text[1] != 'X') {
      const std::optional<uint64_t> octal = ParseOctal(text);
      return Prefix() + what + " \"" + shown + "\" has a leading zero, which i2c-tools reads " +
             (octal ? "as octal (" + std::to_string(*octal) + ")" : std::string("as octal")) +
             ": write it without the zero, or as 0x-hex";
    }
    const std::optional<uint64_t> value = ParseNumber(text);
    if (!value) {
      return Prefix() + "bad number \"" + shown + "\" for " + what +
             ": numbers are decimal (16) or 0x-hex (0x10)";
    }
    if (*value > max) {
      return Prefix() + what + " " + shown + " out of range: " + range;
    }
    out = *value;
    return std::nullopt;
  }

  static std::optional<uint64_t> ParseOctal(const std::string &text) {
    uint64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) {
        return std::nullopt;
      }
      value = value * 8 + static_cast<uint64_t>(c - '0');
    }
    return value;
  }

  std::optional<std::string> Bus(const std::string &text) const {
    std::string digits = text.starts_with("i2c-") ? text.substr(4) : text;
    uint64_t bus = 0;
    if (auto problem = Number(digits, 255, "I2CBUS", "there is one bus, 0", bus)) {
      return problem;
    }
    if (bus >= 1 && bus <= 3) {
      return Prefix() + "I2CBUS " + std::to_string(bus) +
             ": the driver's Execute always works on the controller of chipset instance 0; "
             "give 0";
    }
    if (bus != 0) {
      return Prefix() + "no I2CBUS " + std::to_string(bus) +
             ": give 0, the controller of "
             "chipset instance 0";
    }
    return std::nullopt;
  }

  // "b", "w", "c", "s", "i" (those allowed here), with a "p" suffix for PEC.
  std::optional<AccessMode> Mode(const std::string &text) const {
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != 'p')) {
      return std::nullopt;
    }
    const char kind = text[0];
    if (kind != 'b' && kind != 'w' && kind != 'c' && kind != 's' && kind != 'i') {
      return std::nullopt;
    }
    return AccessMode{kind, text.size() == 2};
  }

  bool LooksLikeMode(const std::string &text) const {
    return !text.empty() && text[0] >= 'a' && text[0] <= 'z' && !text.starts_with("i2c-");
  }

  std::optional<std::string> ModeAllowed(const std::string &text, const std::string &kinds) const {
    const std::optional<AccessMode> mode = Mode(text);
    if (!mode || kinds.find(mode->kind) == std::string::npos) {
      std::string list;
      for (const char k : kinds) {
        list += std::string(list.empty() ? "" : ", ") + k;
      }
      if (tool_ == Tool::kSet && text[0] == 'i') {
        return Prefix() +
               "no mode i: the driver has no multi-byte write; s writes an SMBus "
               "block";
      }
      const bool number = text[0] >= '0' && text[0] <= '9';
      return Prefix() + "mode \"" + QuoteForMessage(text, 20) + "\" is not one of " + list +
             " (add p for PEC)" +
             (number ? " (to give I2CBUS first, as i2c-tools takes it, add -y)" : "");
    }
    if (mode->kind == 'i' && mode->pec) {
      return Prefix() +
             "no PEC on the multi-byte read: the driver refuses it "
             "(EFI_UNSUPPORTED); give i";
    }
    command_.mode = *mode;
    return std::nullopt;
  }

  Tool tool_;
  ToolCommand &command_;
};

constexpr const char *kByteRange = "a byte is 0-255 (0x00-0xFF)";
constexpr const char *kWordRange = "a word is 0-65535 (0x0000-0xFFFF)";
constexpr const char *kAddressRange = "a device address is 7 bits, 0x00-0x7F";

}  // namespace

bool IsToolName(const std::string &name) {
  return name == "detect" || name == "dump" || name == "get" || name == "set" || name == "call";
}

Tool ToolByName(const std::string &name) {
  return name == "dump"   ? Tool::kDump
         : name == "get"  ? Tool::kGet
         : name == "set"  ? Tool::kSet
         : name == "call" ? Tool::kCall
                          : Tool::kDetect;
}

std::string ToolHelp(Tool tool) {
  const Usage usage = UsageOf(tool);
  return std::string("usage: ") + usage.synopsis + "\n" + usage.text + kCommonHelp;
}

std::optional<std::string> ParseToolCommand(const std::vector<std::string> &args,
                                            ToolCommand &command) {
  command.tool = ToolByName(args.empty() ? "" : args[0]);
  const Tool tool = command.tool;
  ArgParser p(tool, command);
  const std::string prefix = p.Prefix();
  const std::string see = "; kbolt " + std::string(NameOf(tool)) + " --help shows the usage";
  std::vector<std::string> positional;
  bool yes = false;
  bool all = false;
  bool range_given = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    auto next = [&](const char *what) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        return std::optional<std::string>(prefix + arg + " needs " + what);
      }
      return std::nullopt;
    };
    if (arg == "--help" || arg == "-h") {
      command.help = true;
      return std::nullopt;
    } else if (arg == "-y") {
      yes = true;
    } else if (arg == "-f" || arg == "--force") {
      return std::string("kbolt takes no ") + arg +
             ": there is no kernel driver to bypass, every transfer goes through the SMM driver";
    } else if (arg == "--trace") {
      command.trace = true;
    } else if (arg == "--trace-boot") {
      command.trace = true;
      command.trace_boot = true;
    } else if (arg == "--board") {
      if (auto problem = next("a scenario file")) {
        return problem;
      }
      if (command.board) {
        return prefix + "--board given twice: give one board file";
      }
      command.board = args[++i];
    } else if (arg == "--vcd") {
      if (auto problem = next("the file to write the waveform to")) {
        return problem;
      }
      if (command.vcd) {
        return prefix + "--vcd given twice: give one waveform file";
      }
      command.vcd = args[++i];
    } else if (tool == Tool::kDetect && arg == "-l") {
      command.list_buses = true;
    } else if (tool == Tool::kDetect && arg == "-F") {
      command.functionality = true;
    } else if (tool == Tool::kDetect && arg == "-a") {
      all = true;
    } else if (tool == Tool::kDetect && (arg == "-q" || arg == "-r")) {
      const ProbeMethod method = arg == "-q" ? ProbeMethod::kQuickWrite : ProbeMethod::kReceiveByte;
      if (command.probe != ProbeMethod::kAuto && command.probe != method) {
        return prefix + "-q and -r exclude each other: give one probe method";
      }
      command.probe = method;
    } else if (tool == Tool::kDump && arg == "-r") {
      if (auto problem = next("FIRST-LAST, e.g. 0x00-0x7f")) {
        return problem;
      }
      const std::string &range = args[++i];
      const size_t dash = range.find('-');
      uint64_t first = 0, last = 0;
      if (dash == std::string::npos) {
        return prefix + "-r \"" + QuoteForMessage(range, 40) +
               "\": give FIRST-LAST, e.g. 0x00-0x7f";
      }
      if (auto problem = p.Number(range.substr(0, dash), 0xFF, "FIRST", kByteRange, first)) {
        return problem;
      }
      if (auto problem = p.Number(range.substr(dash + 1), 0xFF, "LAST", kByteRange, last)) {
        return problem;
      }
      if (first > last) {
        return prefix + "-r " + QuoteForMessage(range, 40) + ": FIRST is above LAST";
      }
      command.first = static_cast<unsigned>(first);
      command.last = static_cast<unsigned>(last);
      range_given = true;
    } else if (tool == Tool::kDump && arg == "--page") {
      if (auto problem = next("0 or 1")) {
        return problem;
      }
      uint64_t page = 0;
      if (auto problem = p.Number(args[++i], 1, "page", "an EE1004 SPD has pages 0 and 1", page)) {
        return problem;
      }
      command.page = static_cast<unsigned>(page);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return prefix + "unknown option " + QuoteForMessage(arg, 40) + see;
    } else {
      positional.push_back(arg);
    }
  }

  const std::string bus_hint =
      yes ? std::string() : std::string(" (to give I2CBUS first, as i2c-tools takes it, add -y)");
  size_t at = 0;
  if (yes) {
    if (positional.empty()) {
      return prefix + "with -y, I2CBUS comes first: give 0" + see;
    }
    if (auto problem = p.Bus(positional[0])) {
      return problem;
    }
    at = 1;
  }
  const std::vector<std::string> rest(positional.begin() + static_cast<long>(at), positional.end());
  uint64_t number = 0;

  if (tool == Tool::kDetect && (command.list_buses || command.functionality)) {
    if (command.list_buses && command.functionality) {
      return prefix + "-l and -F exclude each other: give one";
    }
    if (rest.size() > (command.list_buses ? 0u : 1u)) {
      return prefix + (command.list_buses ? "-l takes no arguments" : "-F takes only I2CBUS");
    }
    if (rest.size() == 1) {
      if (auto problem = p.Bus(rest[0])) {
        return problem;
      }
    }
    return std::nullopt;
  }
  if (tool == Tool::kDetect) {
    command.first = all ? 0x00 : 0x03;
    command.last = all ? 0x7F : 0x77;
    if (rest.size() == 2) {
      uint64_t first = 0, last = 0;
      if (auto problem = p.Number(rest[0], 0x7F, "FIRST", kAddressRange, first)) {
        return problem;
      }
      if (auto problem = p.Number(rest[1], 0x7F, "LAST", kAddressRange, last)) {
        return problem;
      }
      if (first > last) {
        return prefix + "FIRST " + rest[0] + " is above LAST " + rest[1];
      }
      if (!all && (first < 0x03 || last > 0x77)) {
        return prefix + "the range " + rest[0] + "-" + rest[1] +
               " leaves 0x03-0x77, the addresses devices use: add -a to probe the reserved ones";
      }
      command.first = static_cast<unsigned>(first);
      command.last = static_cast<unsigned>(last);
    } else if (!rest.empty()) {
      return prefix + "give no address, or FIRST LAST" + bus_hint + see;
    }
    return std::nullopt;
  }

  if (rest.empty()) {
    return prefix + "give the device ADDRESS" + see;
  }
  if (auto problem = p.Number(rest[0], 0x7F, "address", kAddressRange, number)) {
    return problem;
  }
  command.address = static_cast<uint8_t>(number);

  if (tool == Tool::kDump) {
    if (rest.size() > 2) {
      return prefix + "give ADDRESS and at most a MODE" + bus_hint + see;
    }
    if (rest.size() == 2) {
      if (!yes && !p.LooksLikeMode(rest[1])) {
        return prefix + "mode \"" + QuoteForMessage(rest[1], 20) +
               "\" is not one of b, w, c, s, i" + bus_hint;
      }
      if (auto problem = p.ModeAllowed(rest[1], "bwcsi")) {
        return problem;
      }
    }
    if (!range_given) {
      command.first = 0x00;
      command.last = 0xFF;
    }
    return std::nullopt;
  }

  if (tool == Tool::kGet) {
    if (rest.size() == 1) {
      command.mode = AccessMode{'r', false};
      return std::nullopt;
    }
    if (rest.size() > 4) {
      return prefix + "too many arguments" + bus_hint + see;
    }
    if (auto problem = p.Number(rest[1], 0xFF, "command", kByteRange, number)) {
      return problem;
    }
    command.command = static_cast<uint8_t>(number);
    if (rest.size() >= 3) {
      if (auto problem = p.ModeAllowed(rest[2], "bwcsi")) {
        return problem;
      }
    }
    if (rest.size() == 4) {
      if (command.mode.kind != 'i') {
        return prefix + "a LENGTH goes with mode i only" + bus_hint;
      }
      if (auto problem =
              p.Number(rest[3], 256, "length", "the multi-byte read takes 1-256 bytes", number)) {
        return problem;
      }
      if (number == 0) {
        return prefix + "length 0: the multi-byte read takes 1-256 bytes";
      }
      command.length = static_cast<unsigned>(number);
    }
    return std::nullopt;
  }

  // set and call: ADDRESS COMMAND [VALUE ...] [MODE]
  if (rest.size() < 2) {
    return prefix + "give ADDRESS and COMMAND" + (tool == Tool::kCall ? " and VALUE" : "") + see;
  }
  if (auto problem = p.Number(rest[1], 0xFF, "command", kByteRange, number)) {
    return problem;
  }
  command.command = static_cast<uint8_t>(number);
  std::vector<std::string> values(rest.begin() + 2, rest.end());
  bool mode_given = false;
  if (!values.empty() && p.LooksLikeMode(values.back())) {
    if (auto problem = p.ModeAllowed(values.back(), tool == Tool::kSet ? "bwsc" : "ws")) {
      return problem;
    }
    values.pop_back();
    mode_given = true;
  }
  char &kind = command.mode.kind;
  if (tool == Tool::kSet) {
    if (!mode_given) {
      kind = values.empty() ? 'r' : values.size() == 1 ? 'b' : '?';
      if (kind == '?') {
        return prefix + std::to_string(values.size()) +
               " values need mode s (an SMBus block write)";
      }
    } else if (kind == 'c') {
      kind = 'r';
    }
    if (kind == 'r' && !values.empty()) {
      return prefix + "a send byte sends COMMAND alone: drop the VALUE, or give mode b";
    }
    if ((kind == 'b' || kind == 'w') && values.size() != 1) {
      return prefix + std::string("mode ") + kind + " writes one VALUE" + bus_hint;
    }
  } else {
    if (!mode_given) {
      kind = 'w';
    }
    if (kind == 'w' && values.size() != 1) {
      return prefix + "a process call sends one word VALUE; mode s sends bytes" + bus_hint;
    }
  }
  if (kind == 's' && (values.empty() || values.size() > 32)) {
    return prefix + "a block holds 1-32 bytes, " + std::to_string(values.size()) + " given";
  }
  for (const std::string &value : values) {
    const bool word = kind == 'w';
    if (auto problem = p.Number(value, word ? 0xFFFF : 0xFF, word ? "word" : "byte",
                                word ? kWordRange : kByteRange, number)) {
      return problem;
    }
    command.values.push_back(static_cast<uint16_t>(number));
  }
  return std::nullopt;
}

}  // namespace kbolt::cli
