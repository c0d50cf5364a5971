// kbolt-plan: turns a kbolt scenario into the plan that the QEMU test host runs (the
// format is in qemu/Plan.h and qemu/README.md). The scenario goes through kbolt's own
// parser, so both platforms run the same calls from the same file.
//
// usage: kbolt-plan SCENARIO [-o PLAN]
//        kbolt-plan --count PLAN
//        kbolt-plan --help | --version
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
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "qemu/Plan.h"
#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FileIo.h"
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

// Every plan line but "hang" and "controller" is one protocol call and gives one result
// event; a soak line is COUNT of them.
uint64_t CountPlanCalls(std::istream &plan) {
  uint64_t calls = 0;
  std::string text;
  while (std::getline(plan, text)) {
    if (text.size() >= PLAN_MAX_LINE) {
      continue;
    }
    PLAN_LINE line{};
    PLAN_ERROR error{};
    if (ParsePlanLine(text.c_str(), text.size(), line, error) == PlanParse::Action &&
        line.Kind != PlanKind::Hang && line.Kind != PlanKind::Controller) {
      calls += line.Kind == PlanKind::Soak ? line.Soak.Count : 1;
    }
  }
  return calls;
}

constexpr const char *kUsage =
    "usage: kbolt-plan SCENARIO [-o PLAN] | kbolt-plan --count PLAN | kbolt-plan --help | "
    "--version\n";

constexpr const char *kHelp =
    "Turns a kbolt scenario into the plan the QEMU test hosts run (tools/qemu-run\n"
    "--scenario does this itself), through kbolt's own scenario parser.\n"
    "  SCENARIO      a kbolt scenario file; its board set-up lines are left out with a note\n"
    "                (q35's board is fixed); fault, state and a second boot are refused\n"
    "  -o PLAN       write the plan there (default: standard output); a device such as\n"
    "                /dev/null is written through, a file appears whole or not at all\n"
    "  --count PLAN  print how many protocol calls PLAN holds (every line but hang), read\n"
    "                with the test host's own parser\n"
    "Exit 0 when the plan is written; 1 when the scenario does not parse or asks for what\n"
    "only the host platform can do; 2 on bad usage, an unreadable input or an output that\n"
    "cannot be written, with one line on stderr.\n"
    "example: kbolt-plan examples/qemu/eeprom.kb -o eeprom.plan\n";

constexpr const char *kVersion = "kbolt-plan 1.0 (kbolt scenarios as QEMU test-host plans)\n";

constexpr int kExitRefused = 1;
constexpr int kExitBadUsage = 2;

int Usage(const std::string &problem) {
  std::cerr << "kbolt-plan: " << problem << "\n" << kUsage;
  return kExitBadUsage;
}

// Prints Text on standard output; a write error is reported, not lost.
int Print(const std::string &text) {
  try {
    kbolt::ffs::WriteStandardOutput(text);
  } catch (const kbolt::ffs::FfsError &error) {
    std::cerr << "kbolt-plan: " << error.what() << "\n";
    return kExitBadUsage;
  }
  return 0;
}

// The whole of Path as text; throws FfsError naming the path and the reason.
std::string ReadText(const std::string &path) {
  const kbolt::ffs::Bytes bytes = kbolt::ffs::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The plan for Scenario, or an empty string after a message on stderr.
std::string PlanOf(const std::string &input, const std::string &text) {
  const ParseResult parsed = ParseScenario(text, input);
  if (!parsed.scenario) {
    std::cerr << parsed.error << "\n";
    return "";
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
        return "";
      }
    } else if (const auto *fault = std::get_if<FaultAction>(&action)) {
      std::cerr << "kbolt-plan: " << input << ": fault " << FaultName(fault->kind)
                << " needs the host platform's fault injection\n";
      return "";
    } else {
      std::cerr << "kbolt-plan: " << input
                << ": state reads the driver's module state, which "
                   "only the host platform can show\n";
      return "";
    }
  }
  return plan;
}

int Run(const std::vector<std::string> &args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    return Print(std::string(kUsage) + kHelp);
  }
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
    return Print(kVersion);
  }
  if (!args.empty() && args[0] == "--count") {
    if (args.size() != 2) {
      return Usage("--count takes one plan");
    }
    std::istringstream plan(ReadText(args[1]));
    return Print(std::to_string(CountPlanCalls(plan)) + "\n");
  }
  std::string input;
  std::string output;
  bool hasOutput = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "-o") {
      if (i + 1 >= args.size() || hasOutput) {
        return Usage("-o takes one plan file, once");
      }
      output = args[++i];
      hasOutput = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg + " (see kbolt-plan --help)");
    } else if (input.empty()) {
      input = arg;
    } else {
      return Usage("one scenario at a time: " + arg + " is a second one");
    }
  }
  if (input.empty()) {
    return Usage("no scenario given");
  }
  const std::string plan = PlanOf(input, ReadText(input));
  if (plan.empty()) {
    return kExitRefused;
  }
  if (!hasOutput) {
    return Print(plan);
  }
  kbolt::ffs::WriteWholeFile(output, kbolt::ffs::Bytes(plan.begin(), plan.end()));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const kbolt::ffs::FfsError &error) {
    std::cerr << "kbolt-plan: " << error.what() << "\n";
    return kExitBadUsage;
  }
}
