// --fault KIND [count=N] [value=N] on the tool commands and the shell: a scenario's fault
// line given on the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

// The count=N and value=N words right after a --fault (option `fault_id`) belong to it:
// they are appended to its value ("busy count=2") and leave the arguments.
void JoinFaultWords(std::vector<CommandWord> &words, int fault_id);

// Reads one --fault value as the scenario's fault line reads it, so both take the same
// kinds, counts and values and say the same about them; a kind given twice is refused.
// `prefix` starts the message ("kbolt get: ").
std::optional<std::string> ReadFaultOption(const std::string &prefix, const std::string &value,
                                           std::vector<FaultAction> &faults);

}  // namespace kbolt::cli
