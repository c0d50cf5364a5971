// Fuzzes the tool commands' command lines as kbolt shell reads them from a pipe: any line,
// split into words as the shell splits it, given to ParseToolCommand. Seeded with the
// forms users type. Beyond crashes and sanitizer reports: a refusal is one line of
// printable ASCII that names the command; an accepted command stays inside what the
// driver and the device address allow; the same line parsed again (getopt_long's state
// reset, as the shell does for every line) gives the same answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/Support/Finding.h"
#include "tools/kbolt/Shell.h"
#include "tools/kbolt/ToolArgs.h"

namespace {

std::optional<std::string> Parse(const std::vector<std::string> &Words,
                                 kbolt::cli::ToolCommand &Command) {
  Command = kbolt::cli::ToolCommand{};
  return kbolt::cli::ParseToolCommand(Words, Command);
}

void CheckAccepted(const kbolt::cli::ToolCommand &C) {
  using kbolt::cli::Tool;
  Require(C.first <= C.last && C.last <= 0xFF, "an accepted range runs backwards or past 0xFF");
  if (C.tool == Tool::kDetect) {
    Require(C.last <= 0x7F, "detect probes past the 7-bit addresses");
    Require(C.all_addresses || (C.first >= 0x03 && C.last <= 0x77),
            "detect probes a reserved address without -a");
    return;
  }
  if (C.help || C.version) {
    return;
  }
  Require(C.address <= 0x7F, "an accepted address is wider than 7 bits");
  Require(C.all_addresses || (C.address > 0x02 && C.address < 0x78),
          "a reserved address is accepted without -a");
  const char Kind = C.mode.kind;
  Require(!(Kind == 'i' && C.mode.pec), "PEC is accepted on the multi-byte read");
  if (C.tool == Tool::kSet || C.tool == Tool::kCall) {
    const size_t Most = C.tool == Tool::kCall ? 31 : 32;
    Require(Kind != 's' || (!C.values.empty() && C.values.size() <= Most),
            "a block of no bytes or too many is accepted");
    Require(Kind != 'w' || C.values.size() == 1, "a word operation takes other than one value");
    for (const uint16_t Value : C.values) {
      Require(Kind == 'w' || Value <= 0xFF, "a byte value above 0xFF is accepted");
    }
  }
  Require(!(C.mask || C.read_back) || Kind == 'b' || Kind == 'w',
          "-m or -r is accepted on a mode without a register");
  Require(C.length >= 1 && C.length <= 256, "a multi-byte read length outside 1-256 is accepted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 4096) {
    return 0;
  }
  const std::string Line(reinterpret_cast<const char *>(Data), Size);
  if (Line.find('\n') != std::string::npos) {
    return 0;  // the shell hands over one line at a time
  }
  const std::vector<std::string> Words = kbolt::cli::ShellWords(Line);
  if (Words.empty() || !kbolt::cli::IsToolName(Words[0])) {
    return 0;
  }
  kbolt::cli::ToolCommand First;
  kbolt::cli::ToolCommand Again;
  const std::optional<std::string> Problem = Parse(Words, First);
  const std::optional<std::string> Repeated = Parse(Words, Again);
  Require(Problem == Repeated, "the same line parsed twice gives two answers");
  if (Problem) {
    Require(!Problem->empty() && Problem->size() < 2000, "a refusal is empty or unbounded");
    Require(Problem->starts_with("kbolt "), "a refusal does not name kbolt");
    for (const char Byte : *Problem) {
      Require(Byte >= 0x20 && Byte < 0x7F, "a refusal holds a byte that is not shown");
    }
    return 0;
  }
  Require(First.address == Again.address && First.values == Again.values &&
              First.mode.kind == Again.mode.kind,
          "the same line parsed twice gives two commands");
  CheckAccepted(First);
  return 0;
}
