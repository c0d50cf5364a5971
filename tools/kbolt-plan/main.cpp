// kbolt-plan: turns a kbolt scenario into the plan that the QEMU test host runs (the
// format is in qemu/Plan.h and qemu/README.md). The scenario goes through kbolt's own
// parser, so both platforms run the same calls from the same file.
//
// usage: kbolt-plan SCENARIO [-o PLAN]
//        kbolt-plan --count PLAN
//
// --count prints how many protocol calls PLAN holds, read with the test host's own plan
// parser, so that tools/qemu-run knows how many result events a passing run must show
// without a second copy of the plan grammar (a controller read is no call and gives no
// result event). Lines that do not parse are not counted:
// the test host reports them when it runs the plan.
//
// Board set-up lines describe the host platform's board and have no meaning on QEMU's
// fixed q35 board: they are left out, with a note on stderr. Lines that only the host
// platform can carry out (fault, state, a second boot) make it fail.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

#include "qemu/Plan.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/ScenarioParser.h"

namespace {

using namespace kbolt::cli;

std::string ExecuteLine(const ExecuteAction &call) {
  std::string line = "execute " + HexText(call.operation) + " " + HexText(call.address) + " " +
                     HexText(call.command) + " " + HexText(call.pec) + " ";
  line += call.length ? HexText(*call.length) : "null";
  line += " ";
  line += call.buffer ? HexText(call.size) : "null";
  line += " ";
  if (call.data.empty()) {
    line += "-";
  } else {
    for (const uint8_t byte : call.data) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      line += pair;
    }
  }
  return line + " " + ThisWord(call.self);
}

// Every plan line but "hang" is one protocol call and gives one result event.
unsigned CountPlanCalls(std::istream &plan) {
  unsigned calls = 0;
  std::string text;
  while (std::getline(plan, text)) {
    if (text.size() >= PLAN_MAX_LINE) {
      continue;
    }
    PLAN_LINE line{};
    PLAN_ERROR error{};
    if (ParsePlanLine(text.c_str(), text.size(), line, error) == PlanParse::Action &&
        line.Kind != PlanKind::Hang && line.Kind != PlanKind::Controller) {
      ++calls;
    }
  }
  return calls;
}

constexpr const char *kUsage = "usage: kbolt-plan SCENARIO [-o PLAN] | kbolt-plan --count PLAN\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::string(argv[1]) == "--count") {
    if (argc != 3) {
      std::cerr << kUsage;
      return 2;
    }
    std::ifstream plan(argv[2]);
    if (!plan) {
      std::cerr << "kbolt-plan: cannot read " << argv[2] << "\n";
      return 2;
    }
    std::cout << CountPlanCalls(plan) << "\n";
    return 0;
  }
  std::string input;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty() && !arg.empty() && arg[0] != '-') {
      input = arg;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }
  if (input.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  std::ifstream file(input);
  if (!file) {
    std::cerr << "kbolt-plan: cannot read " << input << "\n";
    return 2;
  }
  std::stringstream text;
  text << file.rdbuf();
  const ParseResult parsed = ParseScenario(text.str(), input);
  if (!parsed.scenario) {
    std::cerr << parsed.error << "\n";
    return 1;
  }
  const Scenario &scenario = *parsed.scenario;
  if (scenario.has_setup) {
    std::cerr << "kbolt-plan: note: " << input
              << ": board set-up lines are left out (QEMU's q35 board is fixed)\n";
  }
  std::string plan = "# From " + input + " by kbolt-plan.\n";
  unsigned boots = 0;
  for (const Action &action : scenario.actions) {
    if (const auto *call = std::get_if<ExecuteAction>(&action)) {
      plan += ExecuteLine(*call) + "\n";
    } else if (const auto *member = std::get_if<UnsupportedAction>(&action)) {
      plan += std::string(MemberWord(member->member)) + " " + ThisWord(member->self) + "\n";
    } else if (std::holds_alternative<BootAction>(action)) {
      // The test host boots the driver once, before the first call.
      if (++boots > 1) {
        std::cerr << "kbolt-plan: " << input << ": a second boot cannot run under QEMU\n";
        return 1;
      }
    } else if (const auto *fault = std::get_if<FaultAction>(&action)) {
      std::cerr << "kbolt-plan: " << input << ": fault " << FaultName(fault->kind)
                << " needs the host platform's fault injection\n";
      return 1;
    } else {
      std::cerr << "kbolt-plan: " << input
                << ": state reads the driver's module state, which "
                   "only the host platform can show\n";
      return 1;
    }
  }
  if (output.empty()) {
    std::cout << plan;
    return 0;
  }
  std::ofstream out(output);
  out << plan;
  return out ? 0 : 2;
}
