// Fuzzes kbolt's scenario parser with any text, through its public entry point. Seeded
// with the example scenarios and the QEMU cases. Beyond crashes and sanitizer reports: a
// file that does not parse gives one message of printable ASCII, "FILE:LINE: ...", whose
// line lies in the file, so the person reading it finds the line; a file that parses
// gives every action the line it came from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/Support/Finding.h"
#include "tools/kbolt/ScenarioParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char *>(Data), Size);
  size_t Lines = 1;
  for (const char Byte : Text) {
    Lines += Byte == '\n' ? 1 : 0;
  }
  const kbolt::cli::ParseResult Result = kbolt::cli::ParseScenario(Text, "fuzz.kb");
  if (!Result.scenario) {
    const std::string &Error = Result.error;
    Require(!Error.empty() && Error.size() < 2000, "a refusal's message is empty or unbounded");
    for (const char Byte : Error) {
      Require(Byte >= 0x20 && Byte < 0x7F, "a refusal's message holds a byte that is not shown");
    }
    const std::string_view Prefix = "fuzz.kb:";
    Require(Error.starts_with(Prefix), "a refusal's message does not start with the file name");
    size_t At = Prefix.size();
    size_t Line = 0;
    while (At < Error.size() && Error[At] >= '0' && Error[At] <= '9' && Line <= Lines) {
      Line = Line * 10 + static_cast<size_t>(Error[At++] - '0');
    }
    Require(At < Error.size() && Error[At] == ':' && Line >= 1 && Line <= Lines,
            "a refusal's message names no line of the file");
    return 0;
  }
  const kbolt::cli::Scenario &Scenario = *Result.scenario;
  Require(Scenario.action_lines.size() == Scenario.actions.size(),
          "a parsed scenario's actions and their lines differ in number");
  for (const unsigned Line : Scenario.action_lines) {
    Require(Line >= 1 && Line <= Lines, "an action names a line the file does not have");
  }
  return 0;
}
