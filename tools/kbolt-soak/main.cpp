// kbolt-soak: the long differential run's two halves on this machine.
//
//   kbolt-soak generate --seed N --calls N [--out FILE]
//       writes the scenario of N random calls drawn from seed N (standard output without
//       --out); the same seed gives the same file on every machine
//   kbolt-soak host --seed N --first N --count N
//       draws calls FIRST to FIRST + COUNT - 1 of the seed's stream and runs them on the host
//       model as they are drawn (no file; a broken invariant names "seed N:CALL", CALL
//       counted from 1)
//   kbolt-soak host FILE
//       runs a scenario on the host model, the host's answers on standard output as
//       `kbolt run --json` prints them, each broken invariant on standard error; exit 1
//       when one broke
//
// scripts/soak runs both and the QEMU platforms, and compares those call for call.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "tools/kbolt-soak/HostInvariants.h"
#include "tools/kbolt-soak/SoakGenerator.h"
#include "tools/kbolt/ScenarioFile.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/SoakCommand.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Caps generate alone, which holds the whole scenario text in memory before writing it. The drawn
// host run keeps no text and has no such cap.
constexpr uint64_t kMaxCalls = 10000000;

constexpr const char *kUsage =
    "usage: kbolt-soak generate --seed N --calls N [--out FILE]\n"
    "       kbolt-soak host --seed N --first N --count N\n"
    "       kbolt-soak host FILE\n";

// Returns the usage exit code, so a caller can report a bad command line and leave in one
// statement: return Usage(...).
int Usage(const std::string &problem) {
  std::cerr << "kbolt-soak: " << problem << "\n" << kUsage;
  return kExitUsage;
}

// Reads options in any order, a repeated one replacing the earlier value, and checks them all
// before drawing a call. A refused command line therefore neither creates nor truncates the output
// file.
int Generate(const std::vector<std::string> &args) {
  std::optional<uint64_t> seed;
  std::optional<uint64_t> calls;
  std::string out_path;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg != "--seed" && arg != "--calls" && arg != "--out") {
      return Usage("unknown argument \"" + arg + "\"");
    }
    if (i + 1 == args.size()) {
      return Usage(arg + " needs a value");
    }
    const std::string &value = args[++i];
    if (arg == "--out") {
      out_path = value;
      continue;
    }
    const std::optional<uint64_t> number = kbolt::cli::ParseNumber(value);
    if (!number) {
      return Usage(arg + " takes a decimal or 0x-hex number, not \"" + value + "\"");
    }
    (arg == "--seed" ? seed : calls) = number;
  }
  if (!seed || !calls) {
    return Usage("give both --seed and --calls");
  }
  // Tested after the loop because the options come in any order. Both ends of the range are
  // allowed: 1 and 10000000 pass, 0 and 10000001 do not.
  if (*calls == 0 || *calls > kMaxCalls) {
    return Usage("--calls must be 1-" + std::to_string(kMaxCalls));
  }
  const kbolt::soak::SoakScenario scenario = kbolt::soak::GenerateSoakScenario(*seed, *calls);
  // Index 0 is no reason to report, so the loop starts at 1. The counts go to standard error
  // because standard output may be carrying the scenario itself.
  for (std::size_t reason = 1; reason < SOAK_LEFT_OUT_REASONS; ++reason) {
    if (scenario.left_out[reason] != 0) {
      std::cerr << "kbolt-soak: left out "
                << kbolt::soak::LeftOutText(static_cast<SoakLeftOut>(reason),
                                            scenario.left_out[reason])
                << "\n";
    }
  }
  // The flush comes before the test: a full disk or closed pipe may show only when the buffered
  // text is really written, and the exit code has to reflect that.
  if (out_path.empty()) {
    std::cout << scenario.text;
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
  }
  // Binary mode keeps line ends as they are, so a seed gives the same bytes on every platform.
  // Closing before the test lets a failed last write count too; a failed open also ends up in this
  // test.
  std::ofstream out(out_path, std::ios::binary);
  out << scenario.text;
  out.close();
  if (!out) {
    std::cerr << "kbolt-soak: cannot write \"" << out_path << "\"\n";
    return kExitFailed;
  }
  return kExitOk;
}

int Report(const kbolt::soak::HostSoakReport &report);

// The seed's calls, drawn as they run.
int HostDrawn(const std::vector<std::string> &args) {
  std::optional<uint64_t> seed, first, count;
  // Walks in pairs, the name at i and its value at i + 1, so a name in last place is caught before
  // its missing value is read.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string &arg = args[i];
    if (arg != "--seed" && arg != "--first" && arg != "--count") {
      return Usage("unknown argument \"" + arg + "\"");
    }
    if (i + 1 == args.size()) {
      return Usage(arg + " needs a value");
    }
    const std::optional<uint64_t> number = kbolt::cli::ParseNumber(args[i + 1]);
    if (!number) {
      return Usage(arg + " takes a decimal or 0x-hex number, not \"" + args[i + 1] + "\"");
    }
    (arg == "--seed" ? seed : arg == "--first" ? first : count) = number;
  }
  // The last comparison keeps first + count from wrapping past 64 bits. With first = 2^64 - 1
  // nothing is left, so even a count of 1 is refused. The zero test on count comes after the
  // presence tests, which make the dereference valid.
  if (!seed || !first || !count || *count == 0 || *count > ~0ULL - *first) {
    return Usage("host takes --seed, --first and --count (at least 1) together");
  }
  // The board is built by parsing the same kind of text a scenario file holds. Only the board of
  // the result is used: the appended boot action is not run from here, the callback below supplies
  // its own.
  const kbolt::cli::ParseResult board =
      kbolt::cli::ParseScenario(kbolt::cli::SoakBoardText() + "boot\n", "q35's board");
  if (!board.scenario) {
    std::cerr << board.error << "\n";
    return kExitFailed;
  }
  SoakCalls stream(*seed);
  stream.SkipTo(*first);
  SOAK_CALL call;
  bool booted = false;
  // One past the last index to run: first 100 and count 50 run indexes 100 to 149 and stop at 150.
  const uint64_t end = *first + *count;
  const kbolt::soak::HostSoakReport report = kbolt::soak::RunOnHostModel(
      board.scenario->board,
      [&](kbolt::cli::Action &action, unsigned &line) {
        if (!booted) {
          booted = true;
          action = kbolt::cli::BootAction{};
          line = 0;
          return true;
        }
        if (stream.Index() == end) {
          return false;
        }
        // The number is taken before Next() moves the stream on, and is one above the index: the
        // call at index 0 is reported as call 1.
        line = static_cast<unsigned>(stream.Index() + 1);
        stream.Next(call);
        action = kbolt::cli::SoakAction(call);
        return true;
      },
      "seed " + std::to_string(*seed), std::cout, std::cerr);
  // Prints a line for each reason even when its count is zero, unlike generate, which mentions
  // only what it did leave out.
  for (std::size_t reason = 1; reason < SOAK_LEFT_OUT_REASONS; ++reason) {
    std::cerr << "kbolt-soak: left out "
              << kbolt::soak::LeftOutText(static_cast<SoakLeftOut>(reason),
                                          stream.LeftOut(static_cast<SoakLeftOut>(reason)))
              << "\n";
  }
  return Report(report);
}

int Host(const std::vector<std::string> &args) {
  // The search is pinned to position 0, so this is a prefix test. A file whose name starts with
  // two dashes has to be given with a path, such as ./--name.
  if (!args.empty() && args[0].rfind("--", 0) == 0) {
    return HostDrawn(args);
  }
  if (args.size() != 1) {
    return Usage("host takes one scenario file, or --seed, --first and --count");
  }
  const kbolt::cli::FileText file = kbolt::cli::ReadScenarioFile(args[0]);
  if (!file.ok) {
    std::cerr << file.error << "\n";
    return kExitUsage;
  }
  const kbolt::cli::ParseResult parsed = kbolt::cli::ParseScenario(file.text, args[0]);
  if (!parsed.scenario) {
    std::cerr << parsed.error << "\n";
    return kExitUsage;
  }
  // Scans the whole scenario before running any of it, so a refused file produces no events.
  for (const kbolt::cli::Action &action : parsed.scenario->actions) {
    if (std::holds_alternative<kbolt::cli::FaultAction>(action)) {
      std::cerr << "kbolt-soak: " << args[0]
                << ": fault lines: the soak's invariants hold on a fault-free board (a "
                   "claim by another agent is no leak); run it with kbolt run\n";
      return kExitUsage;
    }
  }
  return Report(kbolt::soak::RunOnHostModel(*parsed.scenario, args[0], std::cout, std::cerr));
}

// Prints the summary and picks the exit code for both host forms. Output that could not be written
// fails the run even when no invariant broke, since the events are what gets compared afterwards.
int Report(const kbolt::soak::HostSoakReport &report) {
  std::cout.flush();
  char longest[64];
  // Picoseconds to microseconds: 2500000 ps prints as "2.50 us".
  std::snprintf(longest, sizeof longest, "%.2f us",
                static_cast<double>(report.longest_call_ps) / 1e6);
  char rate[48] = "";
  // A run too short for the clock can measure 0 seconds; the rate is then left empty instead of
  // dividing by zero.
  if (report.seconds > 0) {
    std::snprintf(rate, sizeof rate, " (%.0f calls/s)",
                  static_cast<double>(report.calls) / report.seconds);
  }
  std::cerr << "kbolt-soak: host model: " << report.calls << " calls" << rate << ", "
            << report.violations
            << (report.violations == 1 ? " invariant broken" : " invariants broken")
            << "; longest call " << longest << " (line " << report.longest_call_line << ", bound "
            << kbolt::soak::CallBoundPicos() / 1000000 << " us); pool blocks in use"
            << " after start-up and at the end: SMM " << report.smm_blocks_after_boot << " and "
            << report.smm_blocks_at_end << ", boot services " << report.boot_blocks_after_boot
            << " and " << report.boot_blocks_at_end << "\n";
  if (!std::cout) {
    std::cerr << "kbolt-soak: cannot write the events\n";
    return kExitFailed;
  }
  return report.violations == 0 ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    return Usage("give a command");
  }
  const std::string command = argv[1];
  // With only a command given, argc is 2 and both ends of the range meet, so args is empty and
  // each command does its own check for missing arguments.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "generate") {
    return Generate(args);
  }
  if (command == "host") {
    return Host(args);
  }
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return kExitOk;
  }
  return Usage("unknown command \"" + command + "\"");
}
