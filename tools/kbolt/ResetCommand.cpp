/*
 * Puts a real SMBus controller back in order after a run that could not do so itself. The command
 * line is read first, then the controller is found, opened and shown, the user is asked, and only
 * then is it reset and shown again. Refusals before the reset return kExitBadInput, and a problem
 * in the reset itself returns kExitFailed. RealHardware supplies the search and the question,
 * while ControllerReset does the register work through its own Open.
 */
#include "tools/kbolt/ResetCommand.h"

#include <csignal>
#include <iostream>

#include "HostPlatform/Linux/ControllerReset.h"
#include "HostPlatform/Linux/SignalHold.h"
#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/ControllerWords.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {
namespace {

constexpr const char *kResetHelp =
    "usage: kbolt reset --hardware linux [-y] [-f] [I2CBUS] [--pci ADDRESS]\n"
    "Shows the state of this machine's SMBus controller and, after asking (-y: without),\n"
    "puts it back where a kbolt run could not (SIGKILL, a crash, another tool): a transfer\n"
    "still running killed, the controller's semaphore released, its status cleared, and the\n"
    "command and host configuration registers written back as the last run found them\n"
    "(from its record in /run/kbolt). -f goes past a bound kernel driver. I2CBUS is the\n"
    "number kbolt detect -l --hardware linux lists the controller by.\n";

// A zero in place of the letter leaves an option with its long form only, and the last column
// names the value an option takes, null if it takes none.
constexpr OptionSpec kResetOptions[] = {
    {kControllerHelp, 'h', "help", nullptr},
    {kControllerYes, 'y', "yes", nullptr},
    {kControllerForce, 'f', "force", nullptr},
    {kControllerHardware, 0, "hardware", "model or linux"},
    {kControllerPci, 0, "pci", "ADDRESS"},
};

}  // namespace

int RunReset(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  const CommandWords read = ReadCommandWords(args, kResetOptions, "kbolt reset");
  if (read.problem) {
    err << *read.problem << "\n";
    return kExitBadInput;
  }
  ControllerWords words;
  // Words are taken in order and the first problem ends the command, so a bad word before --help
  // wins over the help.
  for (const CommandWord &word : read.words) {
    std::optional<std::string> problem;
    if (!TakeControllerWord(word, words, problem)) {
      out << kResetHelp;  // --help, the one word of reset's own
      return kExitOk;
    }
    if (problem) {
      err << "kbolt reset: " << *problem << "\n";
      return kExitBadInput;
    }
  }
  if (!words.real) {
    err << "kbolt reset: needs --hardware linux: it puts a real controller back, and the "
           "simulated board starts afresh every run\n";
    return kExitBadInput;
  }
  if (const auto problem = ReadControllerBus(words)) {
    err << "kbolt reset: " << *problem << "\n";
    return kExitBadInput;
  }
  const HardwareFlags &flags = words.flags;
  RealHardware hardware;
  // Must come before hardware.view() is used below, since Find fills the view. It also refuses a
  // bound kernel driver unless -f is given.
  if (!hardware.Find(flags, err)) {
    return kExitBadInput;
  }
  linuxhw::ControllerReset reset(hardware.view());
  if (const std::string problem = reset.Open(hardware.paths()); !problem.empty()) {
    err << "kbolt: " << problem << "\n";
    return kExitBadInput;
  }
  // This one reading serves twice: it is shown to the user and later handed to Reset as the state
  // to start from.
  const std::optional<linuxhw::ControllerState> state = reset.Read();
  if (!state) {
    err << "kbolt: cannot read the command and host configuration registers of the SMBus "
           "controller at "
        << hardware.view().smbus.Name() << " (Linux gave a short read): nothing done\n";
    return kExitBadInput;
  }
  out << "SMBus controller at " << hardware.view().smbus.Name() << ":\n";
  for (const std::string &line : linuxhw::DescribeState(*state)) {
    out << "  " << line << "\n";
  }
  // The state goes to one stream and the question to another, so without this flush the question
  // could appear before the state it is about.
  out.flush();
  if (!flags.yes &&
      !hardware.Confirm("kill any running transfer, release the semaphore, clear the status "
                        "and put back the recorded configuration",
                        std::cin, err)) {
    return kExitBadInput;
  }
  // Nothing ends the reset half-way.
  const sigset_t held = linuxhw::HeldSignals();
  // Keeps the caller's mask so that it can be restored as it was. Unblocking the held signals
  // instead would also release one that was blocked before.
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  std::string problem;
  // Reset reports trouble through problem and still returns the steps it did, so these and the new
  // state are printed before the failure is.
  const std::vector<std::string> done = reset.Reset(*state, problem);
  const std::optional<linuxhw::ControllerState> after = reset.Read();
  for (const std::string &line : done) {
    out << "reset: " << line << "\n";
  }
  // A failed second reading leaves out this part of the output but does not change the exit code.
  if (after) {
    out << "SMBus controller at " << hardware.view().smbus.Name() << " after the reset:\n";
    for (const std::string &line : linuxhw::DescribeState(*after)) {
      out << "  " << line << "\n";
    }
  }
  // Flushed while the signals are still blocked: one that arrived meanwhile is delivered as soon
  // as the mask is restored and may end the process with output still in the buffer.
  out.flush();
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!problem.empty()) {
    err << "kbolt reset: " << problem << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kbolt::cli
