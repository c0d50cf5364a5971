#pragma once
// The words that the commands driving one controller as a whole (capture, reset) share:
// -y, -f, --hardware, --pci and one I2CBUS, read the same way with the same messages.

#include <optional>
#include <string>
#include <vector>

#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/RealHardware.h"

namespace kbolt::cli {

// The option ids every such command gives these words; a command's own options follow
// kControllerFirstOwn.
enum ControllerWordId : int {
  kControllerHelp = 1,
  kControllerYes,
  kControllerForce,
  kControllerHardware,
  kControllerPci,
  kControllerFirstOwn,
};

struct ControllerWords {
  HardwareFlags flags;
  bool real = false;
  bool hardware_given = false;
  std::vector<std::string> plain;  // the words that are no option
};

// Takes `word` when it is one of the shared words or a plain argument; false when it is the
// command's own (or --help). `problem` gets the message without the command's prefix.
bool TakeControllerWord(const CommandWord &word, ControllerWords &words,
                        std::optional<std::string> &problem);

// At most one plain word, read as I2CBUS into the controller choice.
std::optional<std::string> ReadControllerBus(ControllerWords &words);

}  // namespace kbolt::cli
