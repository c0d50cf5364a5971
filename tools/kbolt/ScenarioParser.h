// Turns scenario text into a validated Scenario. The whole text is checked before anything
// runs: the first line that does not parse gives one message naming the file, the line and
// the token, with what to do about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

struct ParseResult {
  std::optional<Scenario> scenario;
  std::string error;  // set when scenario is empty
};

// What the scenario will run on: real hardware refuses the lines that describe the simulated
// board (device, fault, io-base, tsc); its firmware lines still apply.
enum class ScenarioTarget : uint8_t { kModel, kRealHardware };

ParseResult ParseScenario(std::string_view text, std::string_view file_name,
                          ScenarioTarget target = ScenarioTarget::kModel);

// Decimal or 0x-hex, no sign, must fit 64 bits.
std::optional<uint64_t> ParseNumber(std::string_view token);

}  // namespace kbolt::cli
