#include "tools/kbolt/Cli.h"

#include <cerrno>
#include <fstream>
#include <optional>

#include "Library/TscTimerLib/TscTimerLib.h"
#include "tools/kbolt/BootFoldSink.h"
#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioFile.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {
namespace {

constexpr const char *kVersion = "kbolt 1.1 (KestrelBolt SMBus driver on the host platform)\n";

constexpr const char *kUsage =
    "usage: kbolt COMMAND ...\n"
    "  run FILE|- [--json] [--trace]        run a scenario file (- reads standard input)\n"
    "  demo                                 tour the driver on the default board\n"
    "  detect [-y] [-a] [-q|-r] [I2CBUS] [FIRST LAST]\n"
    "                                       i2cdetect-style grid\n"
    "  dump [-y] [-r FIRST-LAST] [I2CBUS] ADDRESS [b|w|c|s|i|bp|wp|cp|sp] [--page N]\n"
    "                                       i2cdump-style table of a device\n"
    "  get [-y] [I2CBUS] ADDRESS [COMMAND [MODE [LENGTH]]]     one read, as i2cget\n"
    "  set [-y] [I2CBUS] ADDRESS COMMAND [VALUE ...] [MODE]    one write, as i2cset\n"
    "  call [-y] [I2CBUS] ADDRESS COMMAND VALUE ... [w|s]      a process call\n"
    "  board                                print the default board as scenario lines\n"
    "The tool commands also take --board FILE, --trace and --trace-boot; run, demo and the\n"
    "tool commands take --vcd OUT.vcd: the SCL/SDA waveform of the run. kbolt COMMAND --help\n"
    "tells more. The README has the scenario language.\n";

constexpr const char *kRunHelp =
    "usage: kbolt run FILE|- [--json] [--trace] [--vcd OUT.vcd]\n"
    "Runs a scenario file (a regular file of at most 64 MiB, or - for standard input):\n"
    "the whole file is checked first, then its set-up lines build the board, boot starts\n"
    "the driver and the operations after it call its protocol. --json writes one JSON\n"
    "object per event; --trace adds every register access and bus transaction; --vcd\n"
    "writes the SCL/SDA waveform of the run.\n";

// What i2cdetect -F shows, for the driver's Execute: every SMBus protocol, PEC, and the
// multi-byte read; no plain I2C transfers and no multi-byte write.
constexpr const char *kFunctionality =
    "Functionalities implemented by the driver's Execute on bus 0:\n"
    "I2C                              no\n"
    "SMBus Quick Command              yes\n"
    "SMBus Send Byte                  yes\n"
    "SMBus Receive Byte               yes\n"
    "SMBus Write Byte                 yes\n"
    "SMBus Read Byte                  yes\n"
    "SMBus Write Word                 yes\n"
    "SMBus Read Word                  yes\n"
    "SMBus Process Call               yes\n"
    "SMBus Block Write                yes\n"
    "SMBus Block Read                 yes\n"
    "SMBus Block Process Call         yes\n"
    "SMBus PEC                        yes (not on quick commands and the multi-byte read)\n"
    "I2C Block Write                  no\n"
    "I2C Block Read                   yes (the multi-byte read, 2-256 bytes)\n";

// Swallows what the i2c-tools views do not show.
class QuietSink final : public EventSink {
 public:
  void Emit(const Event &) override {}
};

std::optional<Scenario> LoadScenario(const std::string &path, std::ostream &err) {
  FileText file = ReadScenarioFile(path);
  if (!file.ok) {
    err << file.error << "\n";
    return std::nullopt;
  }
  ParseResult parsed = ParseScenario(file.text, path);
  if (!parsed.scenario) {
    err << parsed.error << "\n";
    return std::nullopt;
  }
  return std::move(parsed.scenario);
}

struct Board {
  BoardSetup setup;
  // A board file's fault lines, armed right after the boot: a board can carry a flaky device.
  std::vector<FaultAction> faults;
};

std::optional<Board> LoadBoard(const std::optional<std::string> &path, std::ostream &err) {
  if (!path) {
    ParseResult parsed = ParseScenario(DefaultBoardText(), "default board");
    return Board{parsed.scenario->board, {}};
  }
  std::optional<Scenario> scenario = LoadScenario(*path, err);
  if (!scenario) {
    return std::nullopt;
  }
  if (!scenario->has_setup) {
    err << "kbolt: \"" << QuoteForMessage(*path, 200)
        << "\" has no set-up lines, so it describes no board: add device lines\n";
    return std::nullopt;
  }
  Board board{scenario->board, {}};
  for (const Action &action : scenario->actions) {
    if (const auto *fault = std::get_if<FaultAction>(&action)) {
      board.faults.push_back(*fault);
    }
  }
  return board;
}

// Opens the --vcd file, if one was asked for, before anything runs. False: it cannot be
// written (the message is on `err`).
bool OpenWaveform(const std::optional<std::string> &path, std::ofstream &file, std::ostream &err) {
  if (!path) {
    return true;
  }
  file.open(*path, std::ios::binary | std::ios::trunc);
  if (!file) {
    err << "kbolt: cannot write the waveform to \"" << QuoteForMessage(*path, 200)
        << "\": give --vcd a file in a directory that exists and is writable\n";
    return false;
  }
  return true;
}

// The waveform's writes all succeeded; else says so on `err`.
bool WaveformWritten(const std::optional<std::string> &path, std::ofstream &file,
                     std::ostream &err) {
  if (!path) {
    return true;
  }
  file.close();
  if (!file) {
    err << "kbolt: writing the waveform to \"" << QuoteForMessage(*path, 200)
        << "\" failed (disk full?): the file is incomplete\n";
    return false;
  }
  return true;
}

// The --vcd option of run and demo: "--vcd FILE", once.
std::optional<std::string> TakeVcd(const std::vector<std::string> &args, size_t &i,
                                   std::optional<std::string> &vcd) {
  if (i + 1 >= args.size()) {
    return std::string("--vcd needs the file to write the waveform to");
  }
  if (vcd) {
    return std::string("--vcd given twice: give one waveform file");
  }
  vcd = args[++i];
  return std::nullopt;
}

bool HasBoot(const Scenario &scenario) {
  for (const Action &action : scenario.actions) {
    if (std::holds_alternative<BootAction>(action)) {
      return true;
    }
  }
  return false;
}

int RunFile(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  std::vector<std::string> files;
  bool json = false, trace = false;
  std::optional<std::string> vcd;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--help" || arg == "-h") {
      out << kRunHelp;
      return kExitOk;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--trace") {
      trace = true;
    } else if (arg == "--vcd") {
      if (const auto problem = TakeVcd(args, i, vcd)) {
        err << "kbolt run: " << *problem << "\n";
        return kExitBadInput;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      err << "kbolt run: unknown option " << QuoteForMessage(arg, 40)
          << "; kbolt run --help shows the usage\n";
      return kExitBadInput;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 1) {
    err << "kbolt run: give one scenario file (- for standard input)\n" << kRunHelp;
    return kExitBadInput;
  }
  std::optional<Scenario> scenario = LoadScenario(files[0], err);
  if (!scenario) {
    return kExitBadInput;
  }
  std::ofstream waveform;
  if (!OpenWaveform(vcd, waveform, err)) {
    return kExitBadInput;
  }
  std::unique_ptr<EventSink> sink;
  if (json) {
    sink = std::make_unique<JsonSink>(out);
  } else {
    sink = std::make_unique<HumanSink>(out, trace);
  }
  {
    Runner runner(scenario->board, *sink, RunOptions{trace, vcd ? &waveform : nullptr});
    runner.Run(scenario->actions, scenario->action_lines);
  }
  sink->Finish();
  if (!HasBoot(*scenario)) {
    err << "kbolt: \"" << QuoteForMessage(files[0], 200) << "\" has no boot line: "
        << (scenario->actions.empty() ? "nothing ran"
                                      : "the driver never started (state shows its load state)")
        << "; a boot line starts the driver and operations follow it\n";
  }
  return WaveformWritten(vcd, waveform, err) ? kExitOk : kExitFailed;
}

int RunTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  ToolCommand command;
  if (const auto problem = ParseToolCommand(args, command)) {
    err << *problem << "\n";
    return kExitBadInput;
  }
  if (command.help) {
    out << ToolHelp(command.tool);
    return kExitOk;
  }
  if (command.version) {
    out << kVersion;
    return kExitOk;
  }
  if (command.list_buses) {
    out << "i2c-0\tsmbus     \tKestrelBolt SMM driver, chipset instance 0 (00:1f.4)\tSMBus "
           "adapter\n";
    return kExitOk;
  }
  if (command.functionality) {
    out << kFunctionality;
    return kExitOk;
  }
  std::optional<Board> board = LoadBoard(command.board, err);
  if (!board) {
    return kExitBadInput;
  }
  std::ofstream waveform;
  if (!OpenWaveform(command.vcd, waveform, err)) {
    return kExitBadInput;
  }
  QuietSink quiet;
  HumanSink traced(err, true);
  BootFoldSink folded(traced);
  EventSink &sink = !command.trace       ? static_cast<EventSink &>(quiet)
                    : command.trace_boot ? static_cast<EventSink &>(traced)
                                         : static_cast<EventSink &>(folded);
  int code = kExitOk;
  {
    Runner runner(board->setup, sink, RunOptions{command.trace, command.vcd ? &waveform : nullptr});
    const uint64_t status = runner.Boot();
    if (command.trace && !command.trace_boot) {
      traced.Finish();
      err << "boot: " << EfiStatusName(status) << ", " << folded.folded_accesses()
          << " accesses, TSC measured at " << QueryTscFrequency()
          << " Hz; --trace-boot to see them\n";
    }
    if (status != 0) {
      err << "kbolt: the driver did not start on this board (SmbusImageEntry returned "
          << EfiStatusName(status) << ")\n";
      code = kExitFailed;
    } else {
      for (const FaultAction &fault : board->faults) {
        runner.Arm(fault);
      }
      code = RunToolCommand(runner, command, out, err);
    }
  }
  sink.Finish();
  if (!WaveformWritten(command.vcd, waveform, err) && code == kExitOk) {
    code = kExitFailed;
  }
  return code;
}

int Dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  if (args.empty()) {
    err << kUsage;
    return kExitBadInput;
  }
  const std::string &command = args[0];
  if (command == "help" || command == "--help" || command == "-h") {
    out << kUsage;
    return kExitOk;
  }
  if (command == "--version" || command == "-V" || command == "version") {
    out << kVersion;
    return kExitOk;
  }
  if (command == "run") {
    return RunFile(args, out, err);
  }
  if (IsToolName(command)) {
    return RunTool(args, out, err);
  }
  if (command == "demo" && args.size() >= 2 && args[1] == "--vcd") {
    std::optional<std::string> vcd;
    size_t i = 1;
    if (const auto problem = TakeVcd(args, i, vcd)) {
      err << "kbolt demo: " << *problem << "\n";
      return kExitBadInput;
    }
    if (i + 1 != args.size()) {
      err << "kbolt demo: takes only --vcd OUT.vcd, not \"" << QuoteForMessage(args[i + 1], 40)
          << "\"\n";
      return kExitBadInput;
    }
    std::ofstream waveform;
    if (!OpenWaveform(vcd, waveform, err)) {
      return kExitBadInput;
    }
    const int code = RunDemo(out, &waveform);
    return WaveformWritten(vcd, waveform, err) || code != kExitOk ? code : kExitFailed;
  }
  if (command == "demo" || command == "board") {
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
      out << (command == "demo" ? "usage: kbolt demo\nTours the driver on the default board.\n"
                                : "usage: kbolt board\nPrints the default board as scenario "
                                  "lines; kbolt board > mine.kb; edit; kbolt get ... --board "
                                  "mine.kb.\n");
      return kExitOk;
    }
    if (args.size() != 1) {
      err << "kbolt " << command << ": takes no arguments, not \"" << QuoteForMessage(args[1], 40)
          << "\"\n";
      return kExitBadInput;
    }
    if (command == "demo") {
      return RunDemo(out);
    }
    out << DefaultBoardText();
    return kExitOk;
  }
  if (command.starts_with("i2c")) {
    err << "kbolt: no command \"" << QuoteForMessage(command, 40) << "\": kbolt names them "
        << "detect, dump, get and set (i2cdetect, i2cdump, i2cget, i2cset)\n";
    return kExitBadInput;
  }
  err << "kbolt: unknown command \"" << QuoteForMessage(command, 40) << "\"\n" << kUsage;
  return kExitBadInput;
}

}  // namespace

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  errno = 0;
  int code = Dispatch(args, out, err);
  // A full disk or a closed pipe must not pass for a finished run.
  out.flush();
  if (out.fail()) {
    const int error = errno;
    err << "kbolt: cannot write the output: "
        << (error != 0 ? ErrnoText(error) : std::string("write error")) << "\n";
    code = kExitFailed;
  }
  return code;
}

}  // namespace kbolt::cli
