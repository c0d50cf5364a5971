/*
 * Runs a session of tool commands, typed at a prompt or read from a pipe or file, on one
 * ToolSession that is started once. RunShell parses the session's options, prepares real hardware
 * if asked, starts the session and then loops: read a line, split it with ShellWords, hand the
 * words to RunLine. RunLine answers exit and help itself and passes a tool command on only after
 * refusing what belongs to the whole session. An exit code travels back through these calls, and
 * the loop decides whether it ends the session. Once Start has been called, leaving goes through
 * Finish.
 */
#include "tools/kbolt/Shell.h"
#include "HostPlatform/Linux/SignalHold.h"

#include <unistd.h>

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
    "  detect, dump, get, set, call   the i2c-tools views (help COMMAND tells more)\n"
    "  help [COMMAND]                 this list, or a command's help\n"
    "  exit [N], quit [N]             leave, with exit code N (0-255, default 0); so does\n"
    "                                 the end of the input\n"
    "Every command runs on the machine booted when the shell started. --fault, --trace and\n"
    "--json work per command; --board, --vcd, --trace-boot and --hardware belong to kbolt\n"
    "shell itself.\n"
    "A # starts a comment.\n";

// Ids start at 1 because ParseShellOptions takes id 0 for a word that is not an option.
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
  kPci,
};

// The last field describes the value an option takes; null marks an option without one.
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
    {kPci, 0, "pci", "ADDRESS"},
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
  // A fault may be spread over several words, such as KIND count=N. They are joined before the
  // loop, which refuses a word standing on its own.
  JoinFaultWords(read.words, kFault);
  bool hardware_given = false;
  for (const CommandWord &word : read.words) {
    switch (word.id) {
      case 0:
        return prefix + "takes no arguments, not \"" + QuoteForMessage(word.value, 40) +
               "\": it reads its commands from standard input (kbolt shell < FILE)";
      case kHelp:
        // Help ends the parsing at once, so words after it are not judged, while a bad word before
        // it still gives its message.
        choices.help = true;
        return std::nullopt;
      case kHardware:
        if (auto problem = ReadHardware(word, hardware_given, choices.real_hardware)) {
          return prefix + *problem;
        }
        break;
      case kYes:
        choices.flags.yes = true;
        break;
      case kForce:
        choices.flags.force = true;
        break;
      case kPci:
        if (auto problem = ReadPciOption(word.value, choices.flags.controller)) {
          return prefix + *problem;
        }
        break;
      case kBoard:
      case kVcd: {
        // A reference to whichever of the two fields is meant, so the repeat check and the
        // assignment below serve both options.
        std::optional<std::string> &value = word.id == kBoard ? options.board : options.vcd;
        if (value) {
          return prefix + word.shown + " given twice: give one " +
                 (word.id == kBoard ? "board file" : "waveform file");
        }
        if (word.id == kBoard && word.value == "-") {
          return prefix +
                 "--board - would read the board from standard input, which holds "
                 "the shell's commands: give the board as a file";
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
      // kFault is the only id left without a case. A new option needs its own case, or its value
      // would be read as a fault.
      default:
        if (auto problem = ReadFaultOption(prefix, word.value, options.faults)) {
          return problem;
        }
        break;
    }
  }
  // Tested after the loop so that the order of the options does not matter: --pci may stand before
  // --hardware linux.
  if (choices.flags.controller.pci && !choices.real_hardware) {
    return prefix + "--pci needs --hardware linux: the simulated board has one controller";
  }
  if (choices.flags.force && !choices.real_hardware) {
    return prefix + "-f needs --hardware linux: on the simulated board there is nothing to force";
  }
  return std::nullopt;
}

// A tool command's message for the shell: it names the input line ("kbolt shell: line 3:
// get: ...") as the shell's own messages do.
std::string OnLine(unsigned line, const std::string &problem) {
  // The prefix is cut only when the message starts with it; other text is kept whole after the
  // line number.
  const std::string kbolt = "kbolt ";
  const std::string rest = problem.starts_with(kbolt) ? problem.substr(kbolt.size()) : problem;
  return "kbolt shell: line " + std::to_string(line) + ": " + rest;
}

// exit and quit: N, when given, is the session's exit code.
int ReadExitCode(const std::vector<std::string> &words, unsigned line, std::ostream &err,
                 bool &done) {
  if (words.size() == 1) {
    done = true;
    return kExitOk;
  }
  const std::string &text = words[1];
  // At most three digits keeps std::stoi below from overflowing. Leading zeros are refused: 0 and
  // 10 pass, 007 does not.
  const bool digits = words.size() == 2 && !text.empty() && text.size() <= 3 &&
                      text.find_first_not_of("0123456789") == std::string::npos &&
                      (text.size() == 1 || text[0] != '0');
  // std::stoi throws on text that is no number, so it has to stay behind the digits test. 255
  // passes and 256 is refused.
  if (!digits || std::stoi(text) > 255) {
    // With one argument the message quotes it; with more it quotes the second, which is the one
    // too many.
    err << "kbolt shell: line " << line << ": " << words[0]
        << " takes one exit code, 0-255 in decimal, not \""
        << QuoteForMessage(words.size() == 2 ? text : words[2], 40) << "\"\n";
    return kExitBadInput;
  }
  done = true;
  return std::stoi(text);
}

// One input line run on the session; its exit code. `done` is set by exit and quit.
int RunLine(ToolSession &session, const ShellChoices &choices,
            const std::vector<std::string> &words, unsigned line, std::ostream &out,
            std::ostream &err, bool &done) {
  // words must not be empty; RunShell skips blank lines before calling.
  const std::string &name = words[0];
  if (name == "exit" || name == "quit") {
    return ReadExitCode(words, line, err, done);
  }
  if (name == "help" || name == "?") {
    // Help for a name that is not a tool, or with further words, falls back to the command list
    // and still counts as success.
    if (words.size() == 2 && IsToolName(words[1])) {
      out << ToolHelp(ToolByName(words[1]), HelpPlace::kShell);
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
    err << OnLine(line, *problem) << "\n";
    return kExitBadInput;
  }
  // The parser accepts these options because the same commands also run outside the shell. Here
  // the machine is already booted, so they come too late. If several are given, the first in this
  // order is named.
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
  if (command.help) {
    out << ToolHelp(command.tool, HelpPlace::kShell);
    return kExitOk;
  }
  // True means the command has been answered in full on out, so the session is not used.
  if (AnswerWithoutBoot(command, out)) {
    return kExitOk;
  }
  // The force flag is the one given to kbolt shell, so it holds for the whole session. The refusal
  // has to come before session.Run, which carries the command out.
  if (choices.real_hardware && !choices.flags.force) {
    if (const auto refusal = SpdWriteRefusal(command)) {
      err << OnLine(line, *refusal) << "\n";
      return kExitBadInput;
    }
  }
  return session.Run(command, line);
}

}  // namespace

// Splits on spaces and tabs; there is no quoting. A # starts a comment only at the start of a
// word, so "get a#b # note" gives get and a#b. A blank or comment line gives no words.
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
        // A moved-from string has unspecified contents, so it is cleared before the next word is
        // gathered.
        word.clear();
      }
    } else {
      word += c;
    }
  }
  // The last word has no blank after it when the line ends, or when nothing follows it, so it is
  // added here.
  if (!word.empty()) {
    words.push_back(std::move(word));
  }
  return words;
}

int RunShell(const std::vector<std::string> &args, bool terminal, std::ostream &out,
             std::ostream &err) {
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
  // Declared before session so that it is destroyed after it: options.hardware points into this
  // object.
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
  // A failed start also goes through Finish, which takes the code and gives the one to return.
  if (code != kExitOk) {
    return session.Finish(code);
  }
  std::unique_ptr<LineInput> input =
      terminal ? TerminalInput("kbolt> ") : StreamInput(STDIN_FILENO);
  if (terminal) {
    out << "kbolt shell: the driver is booted on "
        << (choices.real_hardware ? std::string("this machine's controller")
            : options.board       ? *options.board
                                  : std::string("the default board"))
        << "; help lists the commands, exit or end of input leaves\n";
  }
  unsigned line = 0;
  bool done = false;
  // Each pass consumes one line of the input (or ends the session), so the loop ends with it.
  while (!done) {
    // Results and messages are pushed out before the wait for input, so that whoever sends the
    // commands sees them first.
    out.flush();
    err.flush();
    InputLine text;
    {
      // Waiting for a line nothing is in flight on a real controller: a signal that ends
      // the session may come here (the configuration is put back first).
      const linuxhw::SignalHold::LetThrough waiting;
      // The braces end the waiting object as soon as the line is read, so signals are let through
      // during the read and not while a command runs.
      text = input->Read();
    }
    if (text.kind == InputLine::Kind::kInterrupted) {
      out << "\n";  // the line typed so far is dropped; a fresh prompt
      continue;
    }
    if (text.kind == InputLine::Kind::kEnd) {
      if (terminal) {
        out << "\n";  // after the terminal's ^D, so that the next prompt starts a line
      }
      break;
    }
    if (text.kind == InputLine::Kind::kError) {
      err << "kbolt shell: " << text.text << "\n";
      code = kExitBadInput;
      break;
    }
    // Blank and comment lines count too, which keeps the numbers in messages equal to those in the
    // input file. An interrupted line does not count.
    ++line;
    // Ends the session even on a terminal, unlike a command that fails.
    if (text.kind == InputLine::Kind::kTooLong) {
      err << "kbolt shell: line " << line << ": longer than " << kMaxShellLineBytes
          << " bytes, which no command needs: give the shell its commands, one a line\n";
      code = kExitBadInput;
      break;
    }
    const std::vector<std::string> words = ShellWords(text.text);
    if (words.empty()) {
      continue;
    }
    code = RunLine(session, choices, words, line, out, err, done);
    // Has to come before the test of code: otherwise exit 3 on a terminal would be taken for a
    // failed command and its code reset to 0.
    if (done) {
      break;
    }
    if (code != kExitOk) {
      if (!terminal) {
        break;
      }
      // The reset also means that leaving at the end of input later gives 0, whatever failed
      // earlier on the terminal.
      code = kExitOk;  // on a terminal the session goes on
    }
  }
  return session.Finish(code);
}

}  // namespace kbolt::cli
