/*
 * Sorts the words of a whole-controller command into flags, hardware choice and plain arguments,
 * then reads the lone plain argument as the bus. TakeControllerWord has to see every word before
 * ReadControllerBus counts the plain ones.
 */
#include "tools/kbolt/ControllerWords.h"

#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {

bool TakeControllerWord(const CommandWord &word, ControllerWords &words,
                        std::optional<std::string> &problem) {
  switch (word.id) {
    case kControllerYes:
      words.flags.yes = true;
      return true;
    case kControllerForce:
      words.flags.force = true;
      return true;
    case kControllerHardware:
      // A bad value still returns true, as the word is used up. Check problem after each call: a
      // later --hardware or --pci overwrites it.
      problem = ReadHardware(word, words.hardware_given, words.real);
      return true;
    case kControllerPci:
      problem = ReadPciOption(word.value, words.flags.controller);
      return true;
    case 0:
      words.plain.push_back(word.value);
      return true;
    default:
      return false;
  }
}

std::optional<std::string> ReadControllerBus(ControllerWords &words) {
  if (words.plain.size() > 1) {
    return "takes at most I2CBUS, not \"" + QuoteForMessage(words.plain[1], 40) + "\"";
  }
  if (words.plain.empty()) {
    return std::nullopt;
  }
  return ReadBusChoice(words.plain[0], words.flags.controller);
}

}  // namespace kbolt::cli
