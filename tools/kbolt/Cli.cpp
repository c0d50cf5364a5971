/*
 * Picks the command named by the first argument, runs it and turns its outcome into an exit code.
 * RunCli wraps Dispatch, which hands the argument list to the function for that command; scenario
 * runs, the demo and the tool commands have theirs here. A scenario run keeps a fixed order: read
 * all the words, refuse contradictions, load the scenario and board, prepare the hardware, open
 * the waveform, and only then start the Runner. A waveform on standard output moves the events of
 * a scenario run or the demo to standard error, so the two do not mix.
 */
#include "tools/kbolt/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>

#include "tools/kbolt/CaptureCommand.h"
#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/ResetCommand.h"
#include "tools/kbolt/RunFiles.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioFile.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Shell.h"
#include "tools/kbolt/Sinks.h"
#include "tools/kbolt/SoakCommand.h"
#include "tools/kbolt/ToolArgs.h"
#include "tools/kbolt/ToolSession.h"

namespace kbolt::cli {
namespace {

constexpr const char *kUsage =
    "usage: kbolt COMMAND ...\n"
    "  run FILE|- [--json] [--trace]        run a scenario file (- reads standard input)\n"
    "  demo                                 tour the driver on the default board\n"
    "  detect [-y] [-a] [-q|-r] [I2CBUS] [FIRST LAST]\n"
    "                                       i2cdetect-style grid\n"
    "  dump [-y] [-a] [-r FIRST-LAST] [I2CBUS] ADDRESS [b|w|c|s|i|bp|wp|cp|sp]\n"
    "       [--page 0|1|all]                i2cdump-style table of a device\n"
    "  get [-y] [-a] [I2CBUS] ADDRESS [COMMAND [MODE [LENGTH]]]     one read, as i2cget\n"
    "  set [-y] [-a] [-m MASK] [-r] [I2CBUS] ADDRESS COMMAND [VALUE ...] [MODE]\n"
    "                                       one write, as i2cset\n"
    "  call [-y] [-a] [I2CBUS] ADDRESS COMMAND VALUE ... [w|s]      a process call\n"
    "  shell                                tool commands from a terminal or a pipe, all on\n"
    "                                       one booted machine\n"
    "  board                                print the default board as scenario lines\n"
    "  reset --hardware linux [-y]          put back a real controller a run could not\n"
    "  soak --seed N --first N --count N    the soak's random calls, drawn as they run\n"
    "  capture [-y] [-o BOARD.kb] [--hardware linux]\n"
    "                                       the devices on the bus, read into a board file\n"
    "The tool commands also take --board FILE, --fault KIND, --json, --trace and\n"
    "--trace-boot; run, demo, shell and the tool commands take --vcd OUT.vcd: the SCL/SDA\n"
    "waveform of the run. run, shell and the tool commands take --hardware linux: this\n"
    "machine's own SMBus controller instead of the simulated board (as root; asked first\n"
    "unless -y). kbolt COMMAND --help tells more. doc/kbolt.md has the scenario language.\n";

constexpr const char *kDemoHelp =
    "usage: kbolt demo [--vcd OUT.vcd]\n"
    "Tours the driver on the default board: what it detects, reads and writes, with the\n"
    "register-level trace of a few transactions. --vcd writes the SCL/SDA waveform of the\n"
    "tour (- is standard output, the tour then goes to standard error).\n";

constexpr const char *kRunHelp =
    "usage: kbolt run FILE|- [--json] [--trace] [--vcd OUT.vcd] [--hardware model|linux [-f]]\n"
    "                [--phase smm|dxe|pei]\n"
    "Runs a scenario file (a regular file of at most 1 GiB, or - for standard input):\n"
    "the whole file is checked first, then its set-up lines build the board, boot starts\n"
    "the driver and the operations after it call its protocol. --json writes one JSON\n"
    "object per event; --trace adds every register access and bus transaction; --vcd\n"
    "writes the SCL/SDA waveform of the run (- is standard output, the events then go to\n"
    "standard error). --hardware linux runs on this machine's own SMBus controller, as root,\n"
    "without the lines of the simulated board (device, fault, io-base, tsc) and --vcd; -f\n"
    "goes past a bound kernel driver and data writes to 0x50-0x57 (doc/real-hardware.md).\n"
    "--phase runs the driver's shell of that firmware phase (default smm): dxe\n"
    "installs EFI_SMBUS_HC_PROTOCOL in the DXE database, pei EFI_PEI_SMBUS2_PPI with the PEI\n"
    "services; the calls and events are the same (doc/INTEGRATING.md says what differs).\n"
    "--pci ADDRESS picks one of several controllers with --hardware linux. --board BOARD.kb\n"
    "takes the board from a board file (kbolt capture writes one): its set-up lines build the\n"
    "board, its fault lines are armed after the boot; the scenario then describes no devices.\n";

// Lets RunFile explain a run in which the driver never started; a scenario without a boot line is
// valid and its other actions still run.
bool HasBoot(const Scenario &scenario) {
  for (const Action &action : scenario.actions) {
    if (std::holds_alternative<BootAction>(action)) {
      return true;
    }
  }
  return false;
}

// The ids start at 1 because ReadCommandWords gives plain arguments the id 0: RunFile gathers
// those in its default case and RunDemoCommand refuses them.
enum : int {
  kOptionHelp = 1,
  kOptionJson,
  kOptionTrace,
  kOptionVcd,
  kOptionHardware,
  kOptionForce,
  kOptionPhase,
  kOptionPci,
  kOptionBoard
};

// The last field is null for a switch; otherwise it ends the message for a missing value, as in
// \"--vcd needs the file to write the waveform to\".
constexpr OptionSpec kRunOptions[] = {
    {kOptionHelp, 'h', "help", nullptr},
    {kOptionJson, 0, "json", nullptr},
    {kOptionTrace, 0, "trace", nullptr},
    {kOptionVcd, 0, "vcd", "the file to write the waveform to"},
    {kOptionHardware, 0, "hardware", "model or linux"},
    {kOptionForce, 'f', "force", nullptr},
    {kOptionPhase, 0, "phase", "smm, dxe or pei"},
    {kOptionPci, 0, "pci", "ADDRESS"},
    {kOptionBoard, 0, "board", "FILE"},
};

// demo takes the options of run that make sense for a tour: the waveform.
constexpr OptionSpec kDemoOptions[] = {
    {kOptionHelp, 'h', "help", nullptr},
    {kOptionJson, 0, "json", nullptr},
    {kOptionVcd, 0, "vcd", "the file to write the waveform to"},
};

// The --vcd option of run and demo, once.
std::optional<std::string> TakeVcd(const CommandWord &word, const std::string &program,
                                   std::optional<std::string> &vcd) {
  // The problem returned already begins with the program's name, so callers print it as it stands,
  // while those of ReadHardware and ReadPciOption get the name in front.
  if (vcd) {
    return program + ": " + word.shown + " given twice: give one waveform file";
  }
  vcd = word.value;
  return std::nullopt;
}

// run --board: the board file's set-up lines build the board, its fault lines are armed
// after the boot. A scenario that describes the simulated hardware itself is refused (two
// boards cannot be one); its firmware lines win over the board file's.
bool TakeBoard(const std::string &path, const std::string &scenario_path, Scenario &scenario,
               std::ostream &err) {
  const BoardSetup &own = scenario.board;
  // These three describe the simulated hardware and would clash with the board file's. The
  // firmware settings are not tested here, as they are merged below.
  if (!own.devices.empty() || own.io_base || own.tsc_hz) {
    err << "kbolt run: \"" << QuoteForMessage(scenario_path, 200) << "\" describes its own board ("
        << (!own.devices.empty() ? "device lines"
            : own.io_base        ? "an io-base line"
                                 : "a tsc line")
        << ") and --board gives another: take those lines out, or leave --board out\n";
    return false;
  }
  std::optional<Board> board = LoadBoard(path, err);
  if (!board) {
    return false;
  }
  // Starts from the whole board file, so a setting the scenario leaves out keeps the board file's
  // value.
  BoardSetup merged = board->setup;
  if (own.tsc_table_hz) {
    merged.tsc_table_hz = own.tsc_table_hz;
  }
  if (own.topology) {
    merged.topology = own.topology;
  }
  if (own.debug_hob) {
    merged.debug_hob = own.debug_hob;
  }
  // Lists are replaced whole, not joined: a scenario that sets one variable drops all the
  // variables of the board file. The absent list below works the same way.
  if (!own.variables.empty()) {
    merged.variables = own.variables;
  }
  if (!own.absent.empty()) {
    merged.absent = own.absent;
  }
  if (own.alloc_fail) {
    merged.alloc_fail = own.alloc_fail;
  }
  scenario.board = std::move(merged);
  // Looks for the first boot line only. In a scenario without one no fault is added, since there
  // is no point after the boot to arm it.
  for (size_t i = 0; i < scenario.actions.size(); ++i) {
    if (std::holds_alternative<BootAction>(scenario.actions[i])) {
      // action_lines is either empty or runs parallel to actions. The added faults have no line in
      // the scenario, so they take the boot's number.
      const unsigned line = scenario.action_lines.empty() ? 0 : scenario.action_lines[i];
      const auto at = static_cast<std::ptrdiff_t>(i + 1);
      // Each fault goes in at the same place, right behind the boot, so going backwards keeps the
      // file's order: with faults A and B, B is inserted first, then A before it, giving boot, A,
      // B. The position is counted from begin() each time because an insertion can invalidate
      // iterators.
      for (auto fault = board->faults.rbegin(); fault != board->faults.rend(); ++fault) {
        scenario.actions.insert(scenario.actions.begin() + at, *fault);
        if (!scenario.action_lines.empty()) {
          // Grows together with actions; otherwise the line numbers of all later actions would be
          // off by one for each fault.
          scenario.action_lines.insert(scenario.action_lines.begin() + at, line);
        }
      }
      // Ends the search at once, which also keeps a later boot line from getting the same faults
      // again.
      break;
    }
  }
  return true;
}

int RunFile(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  const CommandWords read = ReadCommandWords(args, kRunOptions, "kbolt run");
  if (read.problem) {
    err << *read.problem << "\n";
    return kExitBadInput;
  }
  std::vector<std::string> files;
  bool json = false, trace = false, real_hardware = false, hardware_given = false;
  fw::Phase phase = fw::Phase::kSmm;
  // Kept apart from phase, whose default is also a value that can be given: without it, \"--phase
  // smm --phase dxe\" would not be noticed as given twice.
  bool phase_given = false;
  HardwareFlags flags;
  std::optional<std::string> vcd, board_file;
  for (const CommandWord &word : read.words) {
    switch (word.id) {
      case kOptionHelp:
        // Help wins over the words after it, but a wrong value before it is reported first, as the
        // words are handled in order.
        out << kRunHelp;
        return kExitOk;
      case kOptionBoard:
        if (board_file) {
          err << "kbolt run: --board given twice: give one board file\n";
          return kExitBadInput;
        }
        board_file = word.value;
        break;
      case kOptionHardware:
        // hardware_given carries over from one word to the next, so ReadHardware can tell a
        // repeated option from a first one.
        if (const auto problem = ReadHardware(word, hardware_given, real_hardware)) {
          err << "kbolt run: " << *problem << "\n";
          return kExitBadInput;
        }
        break;
      case kOptionForce:
        flags.force = true;
        break;
      case kOptionPhase:
        if (phase_given) {
          err << "kbolt run: --phase given twice: give smm, dxe or pei once\n";
          return kExitBadInput;
        }
        phase_given = true;
        if (word.value == "smm" || word.value == "dxe" || word.value == "pei") {
          phase = word.value == "smm"   ? fw::Phase::kSmm
                  : word.value == "dxe" ? fw::Phase::kDxe
                                        : fw::Phase::kPei;
          break;
        }
        err << "kbolt run: --phase \"" << QuoteForMessage(word.value, 40)
            << "\" is no firmware phase: give smm, dxe or pei\n";
        return kExitBadInput;
      case kOptionPci:
        if (const auto problem = ReadPciOption(word.value, flags.controller)) {
          err << "kbolt run: " << *problem << "\n";
          return kExitBadInput;
        }
        break;
      case kOptionJson:
        json = true;
        break;
      case kOptionTrace:
        trace = true;
        break;
      case kOptionVcd:
        if (const auto problem = TakeVcd(word, "kbolt run", vcd)) {
          err << *problem << "\n";
          return kExitBadInput;
        }
        break;
      default:
        // Plain arguments are only gathered here and counted after the loop, so options may stand
        // before or after the scenario file.
        files.push_back(word.value);
        break;
    }
  }
  if (files.size() != 1) {
    err << "kbolt run: give one scenario file (- for standard input)\n" << kRunHelp;
    return kExitBadInput;
  }
  // An absent --vcd compares unequal to \"-\", so this needs no test of its own for whether the
  // option was given.
  if (files[0] == "-" && vcd == "-") {
    err << "kbolt run: - is standard input for the scenario and standard output for --vcd: "
           "give one of them a file\n";
    return kExitBadInput;
  }
  // Tested after the loop, since --hardware linux may come later on the line than the --pci or -f
  // that needs it.
  if (flags.controller.pci && !real_hardware) {
    err << "kbolt run: --pci needs --hardware linux: the simulated board has one controller\n";
    return kExitBadInput;
  }
  if (flags.force && !real_hardware) {
    err << "kbolt run: -f needs --hardware linux: on the simulated board there is no kernel "
           "driver to bypass and no SPD to protect\n";
    return kExitBadInput;
  }
  if (board_file && real_hardware) {
    err << "kbolt run: --board describes a simulated board, and --hardware linux runs on this "
           "machine's: give one of them (a scenario's own firmware lines apply on either)\n";
    return kExitBadInput;
  }
  std::optional<Scenario> scenario = LoadScenario(
      files[0], err, real_hardware ? ScenarioTarget::kRealHardware : ScenarioTarget::kModel);
  // TakeBoard changes the scenario in place, before anything has run. It is reached for the
  // simulated board only, because --board with --hardware linux was refused above.
  if (!scenario || (board_file && !TakeBoard(*board_file, files[0], *scenario, err))) {
    return kExitBadInput;
  }
  // Stands outside the Runner's block because the Runner gets a pointer to its hardware; on the
  // simulated board it stays unused and the pointer is null.
  RealHardware real;
  // Comes after the loading because the SPD refusal is worked out from the scenario's actions: a
  // forbidden write is found in the list before the first action runs.
  if (real_hardware && !PrepareRealHardware(flags, vcd, SpdWriteRefusal(scenario->actions),
                                            std::nullopt, real, err)) {
    return kExitBadInput;
  }
  WaveformFile waveform;
  if (!waveform.Open(vcd, out, err)) {
    return kExitBadInput;
  }
  std::ostream &view = waveform.to_output() ? err : out;
  std::unique_ptr<EventSink> sink;
  // The Runner gets trace through its options for either view; only HumanSink is told of it as
  // well.
  if (json) {
    sink = std::make_unique<JsonSink>(view);
  } else {
    sink = std::make_unique<HumanSink>(view, trace);
  }
  {
    Runner runner(
        scenario->board, *sink,
        RunOptions{trace, waveform.stream(), real_hardware ? &real.hardware() : nullptr, phase});
    // The line numbers go along with the actions they belong to. The block then ends the Runner
    // before the sink is finished and the waveform closed, both of which it was using.
    runner.Run(scenario->actions, scenario->action_lines);
  }
  sink->Finish();
  // Only a hint: it goes to standard error, also with --json, and leaves the exit code as it is.
  if (!HasBoot(*scenario)) {
    err << "kbolt: \"" << QuoteForMessage(files[0], 200) << "\" has no boot line: "
        << (scenario->actions.empty() ? "nothing ran"
                                      : "the driver never started (state shows its load state)")
        << "; a boot line starts the driver and operations follow it\n";
  }
  // The code tells whether the run could be made and its waveform written. How the scenario's
  // calls ended is told by the events, not by the code.
  return waveform.Close(err) ? kExitOk : kExitFailed;
}

int RunDemoCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  const CommandWords read = ReadCommandWords(args, kDemoOptions, "kbolt demo");
  if (read.problem) {
    err << *read.problem << "\n";
    return kExitBadInput;
  }
  std::optional<std::string> vcd;
  for (const CommandWord &word : read.words) {
    if (word.id == kOptionHelp) {
      out << kDemoHelp;
      return kExitOk;
    }
    // --json is in the demo's option table only to be refused with a pointer to the commands that
    // have it, instead of being called an unknown option.
    if (word.id == kOptionJson) {
      err << "kbolt demo: no --json: the tour is written for people; kbolt run FILE --json and "
             "the tool commands' --json write the events as JSON lines\n";
      return kExitBadInput;
    }
    if (word.id == 0) {
      err << "kbolt demo: takes only --vcd OUT.vcd, not \"" << QuoteForMessage(word.value, 40)
          << "\"\n";
      return kExitBadInput;
    }
    // With help, --json and plain arguments dealt with, --vcd is the only option left. A new entry
    // in kDemoOptions needs a branch before this one.
    if (const auto problem = TakeVcd(word, "kbolt demo", vcd)) {
      err << *problem << "\n";
      return kExitBadInput;
    }
  }
  WaveformFile waveform;
  if (!waveform.Open(vcd, out, err)) {
    return kExitBadInput;
  }
  const int code = RunDemo(waveform.to_output() ? err : out, waveform.stream());
  // Close runs whatever the tour returned, and its failure replaces only a kExitOk: a tour that
  // ended with another code keeps that code.
  return waveform.Close(err) || code != kExitOk ? code : kExitFailed;
}

// Runs one tool command on a machine booted just for it: parse, answer at once if no boot is
// needed, prepare the hardware, then start, run and finish a session.
int RunTool(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  ToolCommand command;
  if (const auto problem = ParseToolCommand(args, command)) {
    err << *problem << "\n";
    return kExitBadInput;
  }
  RealHardware real;
  // The functionality table is what the driver does on a controller: on this machine only
  // where it has one.
  if (command.functionality && command.real_hardware &&
      !real.Find(HardwareFlags{command.force, command.yes, {}}, err)) {
    return kExitBadInput;
  }
  // Ends commands that need no booted driver before PrepareRealHardware and before a session
  // exists. For the functionality table on real hardware, Find above has by then made sure that
  // there is a controller.
  if (AnswerWithoutBoot(command, out)) {
    return kExitOk;
  }
  if (command.real_hardware &&
      !PrepareRealHardware(HardwareFlags{command.force, command.yes, command.controller},
                           command.vcd, SpdWriteRefusal(command), ToolIntent(command), real, err)) {
    return kExitBadInput;
  }
  // Declared after the hardware, so it is destroyed first and the pointer handed to Start stays
  // valid for the session's whole life.
  ToolSession session(out, err);
  int code = session.Start(SessionOptions{command.board,
                                          {},
                                          command.vcd,
                                          command.json,
                                          command.trace,
                                          command.trace_boot,
                                          command.real_hardware ? &real.hardware() : nullptr});
  // Run needs a started session; when Start fails, its code goes straight on to Finish.
  if (code == kExitOk) {
    code = session.Run(command);
  }
  // Adds an explanation and leaves the code alone. The order of the tests matters: the hardware is
  // asked for its disable bit only once real_hardware is known to be set, and so prepared.
  if (code == kExitFailed && command.real_hardware && SpdDataWrite(command) &&
      real.hardware().SpdWritesDisabled()) {
    err << "kbolt: the controller's host configuration has its SPD write-disable bit set "
           "(0x40 bit 4, which only a platform reset clears), so it fails every write to "
           "0x50-0x57 on the bus: the device error is the controller's, not the device's\n";
  }
  // Reached after a failed Start too. Finish takes the code so far and returns the one the command
  // ends with.
  return session.Finish(code);
}

// Passes args on whole, command name included: ReadCommandWords gives them to getopt_long, which
// takes the first word as the program's name and starts reading at the second.
int Dispatch(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  // A missing command is an error, so the usage goes to standard error with kExitBadInput; asked
  // for with help, the same text is a result.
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
  if (command == "reset") {
    return RunReset(args, out, err);
  }
  if (command == "soak") {
    return RunSoakCommand(args, out, err);
  }
  if (command == "capture") {
    return RunCapture(args, out, err);
  }
  if (command == "shell") {
    // Tells the shell whether its lines come from a terminal or from a pipe or file.
    return RunShell(args, isatty(STDIN_FILENO) == 1, out, err);
  }
  if (IsToolName(command)) {
    return RunTool(args, out, err);
  }
  if (command == "demo") {
    return RunDemoCommand(args, out, err);
  }
  if (command == "board") {
    // The board command has no option table, so it looks for help itself, and only as its sole
    // argument.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "-h")) {
      out << "usage: kbolt board\nPrints the default board as scenario lines; kbolt board > "
             "mine.kb; edit; kbolt get ... --board mine.kb.\n";
      return kExitOk;
    }
    if (args.size() != 1) {
      err << "kbolt board: takes no arguments, not \"" << QuoteForMessage(args[1], 40) << "\"\n";
      return kExitBadInput;
    }
    out << DefaultBoardText();
    return kExitOk;
  }
  // Comes after the real commands, so it catches only names that none of them took: \"i2cget\"
  // gets the hint that the command is called get here.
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
  // Cleared so that an errno read after a failed write cannot date from before this command; if it
  // is still 0 then, the message falls back to \"write error\".
  errno = 0;
  int code = Dispatch(args, out, err);
  // A full disk or a closed pipe must not pass for a finished run.
  out.flush();
  // The stream's failed state lasts, so this also catches a write that failed long before the
  // flush. It overrides any code, even a more particular one.
  if (out.fail()) {
    const int error = errno;
    err << "kbolt: cannot write the output: "
        << (error != 0 ? ErrnoText(error) : std::string("write error")) << "\n";
    code = kExitFailed;
  }
  // What went to standard error (a trace, a message) cannot be reported lost there; the
  // exit code says it.
  err.flush();
  // Replaces only kExitOk, so a code that already tells of a problem is kept.
  if (err.fail() && code == kExitOk) {
    code = kExitFailed;
  }
  return code;
}

}  // namespace kbolt::cli
