/*
 * Turns the words of a command-line fault into a FaultAction by way of the scenario parser.
 * JoinFaultWords has to run first, since ReadFaultOption sees one value and can't reach words left
 * among the arguments.
 */
#include "tools/kbolt/FaultOption.h"

#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {

void JoinFaultWords(std::vector<CommandWord> &words, int fault_id) {
  std::vector<CommandWord> joined;
  bool after_fault = false;
  for (CommandWord &word : words) {
    // after_fault stays true across joined words, so `busy count=2 value=3` becomes one value; a
    // count=2 after any other word stays a separate argument.
    const bool belongs = word.id == 0 && after_fault &&
                         (word.value.starts_with("count=") || word.value.starts_with("value="));
    after_fault = word.id == fault_id || belongs;
    if (belongs) {
      joined.back().value += ' ';
      joined.back().value += word.value;
    } else {
      joined.push_back(std::move(word));
    }
  }
  words = std::move(joined);
}

std::optional<std::string> ReadFaultOption(const std::string &prefix, const std::string &value,
                                           std::vector<FaultAction> &faults) {
  const ParseResult parsed = ParseScenario("fault " + value + "\n", "--fault");
  if (!parsed.scenario) {
    // "--fault:1: WHAT in ...": the line number means nothing here.
    const std::string &error = parsed.error;
    // The first colon with a space after it ends the `--fault:1` part; the text behind it is kept.
    const size_t at = error.find(": ");
    return prefix + "--fault: " + (at == std::string::npos ? error : error.substr(at + 2));
  }
  const auto &fault = std::get<FaultAction>(parsed.scenario->actions.at(0));
  for (const FaultAction &armed : faults) {
    // Only the kind is compared, so the same kind with another count is refused too.
    if (armed.kind == fault.kind) {
      return prefix + "--fault " + QuoteForMessage(value.substr(0, value.find(' ')), 40) +
             " given twice: give each kind once";
    }
  }
  faults.push_back(fault);
  return std::nullopt;
}

}  // namespace kbolt::cli
