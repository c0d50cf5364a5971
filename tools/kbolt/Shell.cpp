#include "tools/kbolt/Shell.h"

#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/FaultOption.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/LineInput.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/ToolArgs.h"
#include "tools/kbolt/ToolSession.h"

namespace kbolt::cli {
namespace {

constexpr const char *kShellHelp =
    "usage: kbolt shell [--board FILE] [--fault KIND [count=N] [value=N]] [--json] [--trace]\n"
    "                   [--trace-boot] [--vcd OUT.vcd] [--hardware model|linux [-y] [-f]]\n"
    "Reads tool commands, one a line, as the command line takes them without \"kbolt\",\n"
    "and runs them all on one machine booted when the shell starts: what set writes, get\n"
    "reads. On a terminal: line editing and history, help, and a failing command does not\n"
    "end the session. From a pipe or a file: the first failing command ends it, with that\n"
    "command's exit code (1 a failed transfer, 2 bad usage). The options are the session's:\n"
    "its board, its faults armed after the boot, its events as JSON lines (each with the\n"
    "input line as \"line\"), its trace, its waveform. --hardware linux runs every command on\n"
    "this machine's own controller: asked once at the start (-y: not asked, as from a pipe),\n"
    "and a data write to 0x50-0x57 is refused unless -f.\n";

constexpr const char *kCommands =
    "Commands, as on the command line without \"kbolt\":\n"
    "  detect, dump, get, set, call   the i2c-tools views (COMMAND --help tells more)\n"
    "  help [COMMAND]                 this list, or a command's help\n"
    "  exit, quit                     leave (so does the end of the input)\n"
    "Every command runs on the machine booted when the shell started. --fault, --trace and\n"
    "--json work per command; --board, --vcd, --trace-boot and --hardware belong to kbolt\n"
    "shell itself.\n"
    "A # starts a comment.\n";

enum : int {
  kHelp = 1,
  kBoard,
  kVcd,
  kJson,
  kTrace,
  kTraceBoot,
  kFault,
  kHardware,
  kYes,
  kForce,
};

constexpr OptionSpec kOptions[] = {
    {kHelp, 'h', "help", nullptr},
    {kBoard, 0, "board", "a scenario file"},
    {kVcd, 0, "vcd", "the file to write the waveform to"},
    {kJson, 0, "json", nullptr},
    {kTrace, 0, "trace", nullptr},
    {kTraceBoot, 0, "trace-boot", nullptr},
    {kFault, 0, "fault", "KIND [count=N] [value=N]"},
    {kHardware, 0, "hardware", "model or linux"},
    {kYes, 'y', "yes", nullptr},
    {kForce, 'f', "force", nullptr},
};

// What the session's options say beyond the session itself: the real controller's flags.
struct ShellChoices {
  SessionOptions session;
  bool real_hardware = false;
  HardwareFlags flags;
  bool help = false;
};

// The session's options; a message for the first bad one. `help` is set for --help.
std::optional<std::string> ParseShellOptions(const std::vector<std::string> &args,
                                             ShellChoices &choices) {
  SessionOptions &options = choices.session;
  const std::string prefix = "kbolt shell: ";
  CommandWords read = ReadCommandWords(args, kOptions, "kbolt shell");
  if (read.problem) {
    return read.problem;
  }
  JoinFaultWords(read.words, kFault);
  for (const CommandWord &word : read.words) {
    switch (word.id) {
      case 0:
        return prefix + "takes no arguments, not \"" + QuoteForMessage(word.value, 40) +
               "\": it reads its commands from standard input (kbolt shell < FILE)";
      case kHelp:
        choices.help = true;
        return std::nullopt;
      case kHardware:
        if (auto problem = ReadHardware(word.value, choices.real_hardware)) {
          return prefix + *problem;
        }
        break;
      case kYes:
        choices.flags.yes = true;
        break;
      case kForce:
        choices.flags.force = true;
        break;
      case kBoard:
      case kVcd: {
        std::optional<std::string> &value = word.id == kBoard ? options.board : options.vcd;
        if (value) {
          return prefix + word.shown + " given twice: give one " +
                 (word.id == kBoard ? "board file" : "waveform file");
        }
        value = word.value;
        break;
      }
      case kJson:
        options.json = true;
        break;
      case kTrace:
        options.trace = true;
        break;
      case kTraceBoot:
        options.trace = true;
        options.trace_boot = true;
        break;
      default:
        if (auto problem = ReadFaultOption(prefix, word.value, options.faults)) {
          return problem;
        }
        break;
    }
  }
  if (choices.flags.force && !choices.real_hardware) {
    return prefix + "-f needs --hardware linux: on the simulated board there is nothing to force";
  }
  return std::nullopt;
}

// One input line run on the session; its exit code. `done` is set by exit and quit.
int RunLine(ToolSession &session, const ShellChoices &choices,
            const std::vector<std::string> &words, unsigned line, std::ostream &out,
            std::ostream &err, bool &done) {
  const std::string &name = words[0];
  if (name == "exit" || name == "quit") {
    done = true;
    return kExitOk;
  }
  if (name == "help" || name == "?") {
    if (words.size() == 2 && IsToolName(words[1])) {
      out << ToolHelp(ToolByName(words[1]));
    } else {
      out << kCommands;
    }
    return kExitOk;
  }
  if (!IsToolName(name)) {
    err << "kbolt shell: line " << line << ": unknown command \"" << QuoteForMessage(name, 40)
        << "\": the shell runs detect, dump, get, set and call; help lists them\n";
    return kExitBadInput;
  }
  ToolCommand command;
  if (const auto problem = ParseToolCommand(words, command)) {
    err << *problem << "\n";
    return kExitBadInput;
  }
  const char *session_option = command.board           ? "--board"
                               : command.vcd           ? "--vcd"
                               : command.trace_boot    ? "--trace-boot"
                               : command.real_hardware ? "--hardware"
                                                       : nullptr;
  if (session_option != nullptr) {
    err << "kbolt shell: line " << line << ": " << session_option
        << " belongs to the whole session: give it to kbolt shell itself\n";
    return kExitBadInput;
  }
  if (AnswerWithoutBoot(command, out)) {
    return kExitOk;
  }
  if (choices.real_hardware && !choices.flags.force) {
    if (const auto refusal = SpdWriteRefusal(command)) {
      err << *refusal << "\n";
      return kExitBadInput;
    }
  }
  return session.Run(command, line);
}

}  // namespace

std::vector<std::string> ShellWords(const std::string &line) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == '#' && word.empty()) {
      break;
    }
    if (c == ' ' || c == '\t') {
      if (!word.empty()) {
        words.push_back(std::move(word));
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return words;
}

int RunShell(const std::vector<std::string> &args, std::istream &in, bool terminal,
             std::ostream &out, std::ostream &err) {
  ShellChoices choices;
  if (const auto problem = ParseShellOptions(args, choices)) {
    err << *problem << "\n";
    return kExitBadInput;
  }
  if (choices.help) {
    out << kShellHelp;
    return kExitOk;
  }
  SessionOptions &options = choices.session;
  RealHardware real;
  if (choices.real_hardware) {
    // Asked once for the whole session; each command's SPD writes are checked as it comes.
    if (!PrepareRealHardware(choices.flags, options.vcd, std::nullopt,
                             std::string("run the commands typed into kbolt shell"), real, err)) {
      return kExitBadInput;
    }
    options.hardware = &real.hardware();
  }
  ToolSession session(out, err);
  int code = session.Start(options);
  if (code != kExitOk) {
    return session.Finish(code);
  }
  std::unique_ptr<LineInput> input = terminal ? TerminalInput("kbolt> ") : StreamInput(in);
  if (terminal) {
    out << "kbolt shell: the driver is booted on "
        << (choices.real_hardware ? std::string("this machine's controller")
            : options.board       ? *options.board
                                  : std::string("the default board"))
        << "; help lists the commands, exit or end of input leaves\n";
  }
  unsigned line = 0;
  bool done = false;
  // Each pass consumes one line of the input, so the loop ends with it.
  while (!done) {
    out.flush();
    err.flush();
    const std::optional<std::string> text = input->Read();
    if (!text) {
      break;
    }
    ++line;
    const std::vector<std::string> words = ShellWords(*text);
    if (words.empty()) {
      continue;
    }
    code = RunLine(session, choices, words, line, out, err, done);
    if (code != kExitOk && !terminal) {
      break;
    }
  }
  return session.Finish(terminal ? kExitOk : code);
}

}  // namespace kbolt::cli
