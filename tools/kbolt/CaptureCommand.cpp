/*
 * Reads the devices on a bus through the booted driver and writes them out as a board file. The
 * words of the command line are sorted first and contradictory ones refused; then the board is
 * loaded, the output opened and, for this machine's own controller, the hardware prepared. Only
 * after that does a Runner boot the driver, and CaptureBoard does its reading through that Runner.
 * Refusals before the boot return kExitBadInput, failures from the boot on kExitFailed.
 */
#include "tools/kbolt/CaptureCommand.h"

#include <ctime>
#include <fstream>
#include <optional>

#include "tools/kbolt/BoardCapture.h"
#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/ControllerWords.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/RunFiles.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {
namespace {

constexpr const char *kCaptureHelp =
    "usage: kbolt capture [-y] [I2CBUS] [-o BOARD.kb] [--hardware linux [-f] [--pci ADDRESS]]\n"
    "       kbolt capture [-o BOARD.kb] [--board FILE]\n"
    "Reads what answers on the bus, through the driver, writing to no device: detect's\n"
    "probes, then every byte of the memories at 0x50-0x57 (both pages of DDR4 SPDs, through\n"
    "the EE1004 page select, put back as found) and the receive byte and every command's\n"
    "byte, word and block reads of the other devices (0x30-0x37 only probed). Writes a board\n"
    "file (standard output, or -o): kbolt run FILE --board BOARD.kb and the tool commands'\n"
    "--board build the same devices with the same contents. A device whose kind cannot be\n"
    "told becomes a registers device that answers what was read. With --hardware linux it\n"
    "asks first, as the tool commands do (-y: without); on the simulated board it captures\n"
    "the default board or FILE's.\n";

// Numbered from kControllerFirstOwn up, because these ids and the kController ones stand in one
// option table and come back in the same word.id.
enum : int { kOutput = kControllerFirstOwn, kBoard };

// A null last field makes an option a switch without a value; a 0 in place of the letter leaves it
// with its long name only.
constexpr OptionSpec kCaptureOptions[] = {
    {kControllerHelp, 'h', "help", nullptr},
    {kControllerYes, 'y', "yes", nullptr},
    {kControllerForce, 'f', "force", nullptr},
    {kControllerHardware, 0, "hardware", "model or linux"},
    {kControllerPci, 0, "pci", "ADDRESS"},
    {kOutput, 'o', "output", "FILE"},
    {kBoard, 0, "board", "FILE"},
};

// Nothing of the capture's own transfers is shown: the board file is the result.
class QuietSink final : public EventSink {
 public:
  void Emit(const Event &) override {}
};

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // For a four-digit year the text has 10 + 1 + 8 + 4 = 23 characters, so it fits the 32 bytes
  // with its terminator.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Takes the line breaks off the end of kVersion, since the text becomes part of a single header
// line.
std::string VersionLine() {
  std::string version = kVersion;
  while (!version.empty() && version.back() == '\n') {
    version.pop_back();
  }
  return version;
}

}  // namespace

int RunCapture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  const CommandWords read = ReadCommandWords(args, kCaptureOptions, "kbolt capture");
  if (read.problem) {
    err << *read.problem << "\n";
    return kExitBadInput;
  }
  ControllerWords words;
  std::optional<std::string> output, board_file;
  for (const CommandWord &word : read.words) {
    std::optional<std::string> problem;
    // True means the word was a controller word, even a wrong one, so the problem has to be looked
    // at before going on to the next word.
    if (TakeControllerWord(word, words, problem)) {
      if (problem) {
        err << "kbolt capture: " << *problem << "\n";
        return kExitBadInput;
      }
      continue;
    }
    if (word.id == kControllerHelp) {
      out << kCaptureHelp;
      return kExitOk;
    }
    // Whatever is not kOutput lands in board_file, so a further option in the table needs its own
    // branch above this line.
    std::optional<std::string> &slot = word.id == kOutput ? output : board_file;
    if (slot) {
      err << "kbolt capture: " << word.shown << " given twice: give it once\n";
      return kExitBadInput;
    }
    slot = word.value;
  }
  if (const auto problem = ReadControllerBus(words)) {
    err << "kbolt capture: " << *problem << "\n";
    return kExitBadInput;
  }
  HardwareFlags &flags = words.flags;
  const bool real = words.real;
  // On the simulated board a bus word of 0 is accepted and any other refused; without a bus word
  // the number is not looked at.
  if (!words.plain.empty() && !real && flags.controller.number != 0u) {
    err << "kbolt capture: the simulated board has one bus, 0\n";
    return kExitBadInput;
  }
  if (!real && (flags.force || flags.controller.pci)) {
    err << "kbolt capture: " << (flags.force ? "-f" : "--pci")
        << " needs --hardware linux: the simulated board has one controller and no kernel "
           "driver\n";
    return kExitBadInput;
  }
  if (real && board_file) {
    err << "kbolt capture: --board describes a simulated board; --hardware linux captures "
           "this machine's: give one of them\n";
    return kExitBadInput;
  }
  // Loaded for real hardware too, because the Runner takes its set-up from a Board either way;
  // board_file is empty then, as the check above sees to it.
  const std::optional<Board> board =
      LoadBoard(board_file, err, real ? ScenarioTarget::kRealHardware : ScenarioTarget::kModel);
  if (!board) {
    return kExitBadInput;
  }
  // The output file is opened before anything is touched, so a path that cannot be
  // written costs no bus traffic.
  std::ofstream file;
  // No -o and \"-o -\" both leave the file closed, which is what later selects standard output.
  if (output && *output != "-") {
    file.open(*output, std::ios::out | std::ios::trunc);
    if (!file) {
      err << "kbolt capture: cannot write \"" << QuoteForMessage(*output, 200) << "\"\n";
      return kExitBadInput;
    }
  }
  // Declared outside the Runner's block so that it outlives the Runner, which is given a pointer
  // to its hardware.
  RealHardware hardware;
  // The two empty arguments are the waveform and the refusal of SPD writes: capture has no --vcd
  // and no writes of its own to refuse.
  if (real && !PrepareRealHardware(flags, std::nullopt, std::nullopt,
                                   std::string("read every device that answers on the bus "
                                               "(detect's probes, then register reads: each "
                                               "sends its command byte first, as i2cdump "
                                               "does)"),
                                   hardware, err)) {
    return kExitBadInput;
  }
  std::vector<std::string> header = {
      "kbolt capture of " +
          (real ? "the SMBus controller at " + hardware.view().smbus.Name()
                : std::string("the simulated board ") +
                      (board_file ? "of \"" + *board_file + "\"" : std::string("(default)"))) +
          ", " + UtcNow() + ", " + VersionLine(),
      "A board file: kbolt run SCENARIO --board FILE, or a tool command's --board FILE.",
  };
  QuietSink quiet;
  CapturedBoard captured;
  {
    Runner runner(board->setup, quiet,
                  RunOptions{false, nullptr, real ? &hardware.hardware() : nullptr});
    const uint64_t status = runner.Boot();
    if (status != 0) {
      err << "kbolt: the driver did not start (SmbusImageEntry returned " << EfiStatusName(status)
          << "): nothing captured\n";
      return kExitFailed;
    }
    // Armed only after the boot, as run --board does, so the driver starts undisturbed and the
    // faults meet the capture's reads.
    for (const FaultAction &fault : board->faults) {
      runner.Arm(fault);
    }
    captured = CaptureBoard(runner);
  }
  const std::string text = WriteBoardFile(captured, header);
  std::ostream &to = file.is_open() ? static_cast<std::ostream &>(file) : out;
  to << text;
  // Pushes buffered text out, so that a failed write shows in the stream's state before it is
  // tested.
  to.flush();
  if (!to) {
    err << "kbolt capture: cannot write the board file\n";
    return kExitFailed;
  }
  // Tested after the writing: what was captured before the problem is still in the board file, and
  // the exit code tells that the capture failed.
  if (!captured.problem.empty()) {
    err << "kbolt capture: " << captured.problem << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace kbolt::cli
