// The soak scenario: the soak's calls (Soak/SoakCalls.h) written as an ordinary scenario
// file, so that kbolt, kbolt-plan and every QEMU platform can replay them as they run any
// other, and so that the first difference can be cut into a file that reproduces it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Soak/SoakCalls.h"

namespace kbolt::soak {

// "N drawn calls with ...", for the file's header and the tool's note.
std::string LeftOutText(SoakLeftOut reason, uint64_t count);

// The call as a scenario line (without its newline).
std::string ScenarioLine(const SOAK_CALL &call);

struct SoakScenario {
  std::string text;
  uint64_t calls = 0;  // drawn protocol calls in the scenario (after the start state's)
  // Drawn calls that no platform runs, by reason (index 0 unused).
  std::array<uint64_t, SOAK_LEFT_OUT_REASONS> left_out{};
};

// The same seed and count give the same text on every machine.
SoakScenario GenerateSoakScenario(uint64_t seed, uint64_t calls);

}  // namespace kbolt::soak
