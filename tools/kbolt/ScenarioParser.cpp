/*
 * Parses a whole scenario in one pass, stopping at the first bad line. ParseScenario cuts the text
 * into numbered lines, and ReadLine finds the line's first word in the keyword table, checks that
 * it may stand there and calls the reader the table names. The readers share one ScenarioDraft,
 * whose boot_line tells whether boot has been seen, so the order of lines matters. The result
 * holds either the finished scenario or a message, never part of a scenario.
 */
#include "tools/kbolt/ScenarioParser.h"

#include <array>

#include "tools/kbolt/ScenarioLines.h"

namespace kbolt::cli {
namespace {

using scenario::Failure;
using scenario::LineParser;
using scenario::LineReader;
using scenario::ScenarioDraft;

// Where a line may stand: set-up lines describe the board and come before boot; operations
// call the protocol boot installs; the rest may come anywhere.
enum class Place : uint8_t { kSetup, kAfterBoot, kAnywhere };

// One row of the table that drives ReadLine: a new keyword needs a row and a larger array size,
// and the unknown-keyword message picks it up by itself.
struct Keyword {
  std::string_view word;
  Place place;
  LineReader read;
  // Describes or acts on the simulated board's hardware, which real hardware has no use for.
  bool simulated_hardware = false;
};

// In the order the message about an unknown keyword lists them.
constexpr std::array<Keyword, 16> kKeywords = {{
    {"device", Place::kSetup, scenario::ReadDeviceLine, true},
    {"fault", Place::kAnywhere, scenario::ReadFaultLine, true},
    {"tsc", Place::kSetup, scenario::ReadTscLine, true},
    {"tsc-table", Place::kSetup, scenario::ReadTscTableLine},
    {"io-base", Place::kSetup, scenario::ReadIoBaseLine, true},
    {"topology", Place::kSetup, scenario::ReadTopologyLine},
    {"debug-hob", Place::kSetup, scenario::ReadDebugHobLine},
    {"var", Place::kSetup, scenario::ReadVarLine},
    {"absent", Place::kSetup, scenario::ReadAbsentLine},
    {"alloc-fail", Place::kSetup, scenario::ReadAllocFailLine},
    {"boot", Place::kAnywhere, scenario::ReadBootLine},
    {"execute", Place::kAfterBoot, scenario::ReadExecuteLine},
    {"arp-device", Place::kAfterBoot, scenario::ReadMemberLine},
    {"get-arp-map", Place::kAfterBoot, scenario::ReadMemberLine},
    {"notify", Place::kAfterBoot, scenario::ReadMemberLine},
    {"state", Place::kAnywhere, scenario::ReadStateLine},
}};

// The last word is joined with "or" and the others with commas, as in "a, b or c".
std::string KeywordList() {
  std::string list;
  for (size_t i = 0; i < kKeywords.size(); ++i) {
    list += i == 0 ? "" : i + 1 == kKeywords.size() ? " or " : ", ";
    list += kKeywords[i].word;
  }
  return list;
}

// The line must hold at least one token; ParseScenario skips the empty ones.
std::optional<Failure> ReadLine(const LineParser &line, ScenarioDraft &draft,
                                ScenarioTarget target) {
  // Set before the reader runs, because Push stamps each action with this number.
  draft.current_line = line.number();
  const std::string_view word = line.tokens()[0];
  const Keyword *keyword = nullptr;
  for (const Keyword &candidate : kKeywords) {
    if (candidate.word == word) {
      keyword = &candidate;
    }
  }
  if (keyword == nullptr) {
    return line.Fail("unknown keyword \"" + std::string(word) + "\"",
                     "a line starts with " + KeywordList());
  }
  // Comes before the checks on place, so a device line below boot on real hardware is told to go,
  // not to move up.
  if (keyword->simulated_hardware && target == ScenarioTarget::kRealHardware) {
    return line.Fail(std::string(word) + " line on real hardware",
                     "device, fault, io-base and tsc lines describe the simulated board, and "
                     "--hardware linux runs on the machine's own controller: leave them out, "
                     "or run with --hardware model");
  }
  // Zero can mean "no boot yet" because lines are numbered from 1.
  if (keyword->place == Place::kAfterBoot && draft.boot_line == 0) {
    return line.Fail(std::string(word) + " before boot",
                     "operations call the driver's protocol, which boot installs; put a "
                     "boot line above it");
  }
  if (keyword->place == Place::kSetup) {
    if (draft.boot_line != 0) {
      return line.Fail("set-up line after boot",
                       "the board is set up before the driver boots; move it above line " +
                           std::to_string(draft.boot_line));
    }
    draft.scenario.has_setup = true;
  }
  return keyword->read(line, draft);
}

}  // namespace

ParseResult ParseScenario(std::string_view text, std::string_view file_name,
                          ScenarioTarget target) {
  // Editors on some systems start a UTF-8 file with a byte order mark; it is not a token.
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  ScenarioDraft draft;
  unsigned number = 0;
  size_t start = 0;
  // The loop ends at the break or a return, since start never passes text.size(). For "boot\n" the
  // second pass starts at 5, the size, finds an empty line and stops; empty text takes one such
  // pass and gives an empty scenario.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    // Blank and comment lines count too, so messages give the line number an editor shows.
    ++number;
    const std::string_view stripped = scenario::StripLine(text.substr(start, end - start));
    if (!stripped.empty()) {
      if (std::optional<Failure> failure =
              ReadLine(LineParser(file_name, number, stripped), draft, target)) {
        return {std::nullopt, std::move(failure->message)};
      }
    }
    if (end == text.size()) {
      break;
    }
    start = end + 1;
  }
  return {std::move(draft.scenario), {}};
}

}  // namespace kbolt::cli
