#include "tools/kbolt/Cli.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

constexpr const char *kUsage =
    "usage: kbolt COMMAND ...\n"
    "  run FILE [--json] [--trace]          run a scenario file\n"
    "  demo                                 tour the driver on the default board\n"
    "  detect [--board FILE] [--trace]      i2cdetect-style scan with quick commands\n"
    "  dump ADDRESS [b|w|i|bp|wp] [--board FILE] [--trace]\n"
    "                                       i2cdump-style table of a device\n"
    "  get ADDRESS COMMAND [b|w|bp|wp] [--board FILE] [--trace]\n"
    "  set ADDRESS COMMAND VALUE [b|w|bp|wp] [--board FILE] [--trace]\n"
    "  board                                print the default board as scenario lines\n"
    "run, demo, detect, dump, get and set take --vcd OUT.vcd: the SCL/SDA waveform of the run.\n"
    "ADDRESS, COMMAND and VALUE are decimal or 0x-hex. The README has the scenario language.\n";

// Swallows what the i2c-tools views do not show.
class QuietSink final : public EventSink {
 public:
  void Emit(const Event &) override {}
};

struct Flags {
  std::vector<std::string> positional;
  bool json = false;
  bool trace = false;
  std::optional<std::string> board;
  std::optional<std::string> vcd;
};

std::optional<std::string> ParseFlags(const std::vector<std::string> &args, size_t first,
                                      bool allow_json, Flags &flags) {
  for (size_t i = first; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--json" && allow_json) {
      flags.json = true;
    } else if (arg == "--trace") {
      flags.trace = true;
    } else if (arg == "--board" && !allow_json) {
      if (i + 1 >= args.size()) {
        return "--board needs a scenario file";
      }
      flags.board = args[++i];
    } else if (arg == "--vcd") {
      if (i + 1 >= args.size()) {
        return "--vcd needs the file to write the waveform to";
      }
      flags.vcd = args[++i];
    } else if (arg.starts_with("--")) {
      return "unknown option " + arg;
    } else {
      flags.positional.push_back(arg);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ReadFile(const std::string &path, std::string &text, std::ostream &err) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    err << "kbolt: cannot read \"" << path << "\": no such file or not readable\n";
    return std::nullopt;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  text = contents.str();
  return path;
}

std::optional<Scenario> LoadScenario(const std::string &path, std::ostream &err) {
  std::string text;
  if (!ReadFile(path, text, err)) {
    return std::nullopt;
  }
  ParseResult parsed = ParseScenario(text, path);
  if (!parsed.scenario) {
    err << parsed.error << "\n";
    return std::nullopt;
  }
  return std::move(parsed.scenario);
}

std::optional<BoardSetup> LoadBoard(const Flags &flags, std::ostream &err) {
  if (!flags.board) {
    ParseResult parsed = ParseScenario(DefaultBoardText(), "default board");
    return parsed.scenario->board;
  }
  std::optional<Scenario> scenario = LoadScenario(*flags.board, err);
  if (!scenario) {
    return std::nullopt;
  }
  if (!scenario->has_setup) {
    err << "kbolt: \"" << *flags.board
        << "\" has no set-up lines, so it describes no board: add device lines\n";
    return std::nullopt;
  }
  return scenario->board;
}

// Opens the --vcd file, if one was asked for, before anything runs. False: it cannot be
// written (the message is on `err`).
bool OpenWaveform(const Flags &flags, std::ofstream &file, std::ostream &err) {
  if (!flags.vcd) {
    return true;
  }
  file.open(*flags.vcd, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << "kbolt: cannot write the waveform to \"" << *flags.vcd
        << "\": give --vcd a file in a directory that exists and is writable\n";
    return false;
  }
  return true;
}

// The waveform's writes all succeeded; else says so on `err`.
bool WaveformWritten(const Flags &flags, std::ofstream &file, std::ostream &err) {
  if (!flags.vcd) {
    return true;
  }
  file.close();
  if (!file) {
    err << "kbolt: writing the waveform to \"" << *flags.vcd
        << "\" failed (disk full?): the file is incomplete\n";
    return false;
  }
  return true;
}

std::optional<uint64_t> Argument(const std::string &text, uint64_t max, const char *what,
                                 std::ostream &err) {
  const std::optional<uint64_t> value = ParseNumber(text);
  if (!value) {
    err << "kbolt: bad number \"" << text << "\" for " << what
        << ": numbers are decimal (16) or 0x-hex (0x10)\n";
    return std::nullopt;
  }
  if (*value > max) {
    err << "kbolt: " << what << " " << text << " out of range: "
        << (max == 0x7F   ? "a device address is 7 bits, 0x00-0x7F"
            : max == 0xFF ? "a byte is 0-255 (0x00-0xFF)"
                          : "a word is 0-65535 (0x0000-0xFFFF)")
        << "\n";
    return std::nullopt;
  }
  return value;
}

int RunFile(const Flags &flags, std::ostream &out, std::ostream &err) {
  if (flags.positional.size() != 1) {
    err << "kbolt run: give one scenario file\n" << kUsage;
    return kExitBadInput;
  }
  std::optional<Scenario> scenario = LoadScenario(flags.positional[0], err);
  if (!scenario) {
    return kExitBadInput;
  }
  std::ofstream waveform;
  if (!OpenWaveform(flags, waveform, err)) {
    return kExitBadInput;
  }
  std::unique_ptr<EventSink> sink;
  if (flags.json) {
    sink = std::make_unique<JsonSink>(out);
  } else {
    sink = std::make_unique<HumanSink>(out, flags.trace);
  }
  {
    Runner runner(scenario->board, *sink, RunOptions{flags.trace, flags.vcd ? &waveform : nullptr});
    runner.Run(scenario->actions);
  }
  sink->Finish();
  return WaveformWritten(flags, waveform, err) ? kExitOk : kExitFailed;
}

int RunTool(const std::string &command, const Flags &flags, std::ostream &out, std::ostream &err) {
  const std::vector<std::string> &p = flags.positional;
  const size_t needed = command == "detect" ? 0 : command == "dump" ? 1 : command == "get" ? 2 : 3;
  if (p.size() < needed || p.size() > needed + 1 || (command == "detect" && !p.empty())) {
    err << "kbolt " << command << ": wrong number of arguments\n" << kUsage;
    return kExitBadInput;
  }
  std::optional<uint64_t> address, reg, value;
  if (needed >= 1 && !(address = Argument(p[0], 0x7F, "address", err))) {
    return kExitBadInput;
  }
  if (needed >= 2 && !(reg = Argument(p[1], 0xFF, "command", err))) {
    return kExitBadInput;
  }
  AccessMode mode;
  if (p.size() == needed + 1) {
    const std::optional<AccessMode> parsed = ParseAccessMode(p[needed], command == "dump");
    if (!parsed) {
      err << "kbolt " << command << ": mode \"" << p[needed] << "\" is not one of "
          << (command == "dump" ? "b, w, i, bp, wp" : "b, w, bp, wp") << "\n";
      return kExitBadInput;
    }
    mode = *parsed;
  }
  if (needed == 3 && !(value = Argument(p[2], mode.kind == 'w' ? 0xFFFF : 0xFF,
                                        mode.kind == 'w' ? "word" : "byte", err))) {
    return kExitBadInput;
  }
  std::optional<BoardSetup> board = LoadBoard(flags, err);
  if (!board) {
    return kExitBadInput;
  }
  std::ofstream waveform;
  if (!OpenWaveform(flags, waveform, err)) {
    return kExitBadInput;
  }
  QuietSink quiet;
  HumanSink traced(err, true);
  EventSink &sink = flags.trace ? static_cast<EventSink &>(traced) : quiet;
  int code = kExitOk;
  {
    Runner runner(*board, sink, RunOptions{flags.trace, flags.vcd ? &waveform : nullptr});
    const uint64_t status = runner.Boot();
    if (status != 0) {
      err << "kbolt: the driver did not start on this board (SmbusImageEntry returned "
          << StatusName(status) << ")\n";
      code = kExitFailed;
    } else if (command == "detect") {
      code = Detect(runner, out);
    } else if (command == "dump") {
      code = Dump(runner, static_cast<uint8_t>(*address), mode, out);
    } else if (command == "get") {
      code =
          Get(runner, static_cast<uint8_t>(*address), static_cast<uint8_t>(*reg), mode, out, err);
    } else {
      code = Set(runner, static_cast<uint8_t>(*address), static_cast<uint8_t>(*reg),
                 static_cast<uint16_t>(*value), mode, out, err);
    }
  }
  sink.Finish();
  if (!WaveformWritten(flags, waveform, err) && code == kExitOk) {
    code = kExitFailed;
  }
  return code;
}

}  // namespace

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? kExitBadInput : kExitOk;
  }
  const std::string &command = args[0];
  Flags flags;
  const bool is_run = command == "run";
  if (const auto problem = ParseFlags(args, 1, is_run, flags)) {
    err << "kbolt " << command << ": " << *problem << "\n";
    return kExitBadInput;
  }
  if (is_run) {
    return RunFile(flags, out, err);
  }
  if (command == "detect" || command == "dump" || command == "get" || command == "set") {
    return RunTool(command, flags, out, err);
  }
  if (command == "demo" && flags.positional.empty()) {
    std::ofstream waveform;
    if (!OpenWaveform(flags, waveform, err)) {
      return kExitBadInput;
    }
    const int code = RunDemo(out, flags.vcd ? &waveform : nullptr);
    return WaveformWritten(flags, waveform, err) || code != kExitOk ? code : kExitFailed;
  }
  if (command == "board" && flags.positional.empty()) {
    out << DefaultBoardText();
    return kExitOk;
  }
  err << "kbolt: unknown command \"" << command << "\"\n" << kUsage;
  return kExitBadInput;
}

}  // namespace kbolt::cli
