// The soak scenario: a long run of random protocol calls drawn from a seed, written as an
// ordinary scenario file, so that kbolt, kbolt-plan and every QEMU platform run it as they
// run any other. The board is q35's: eight zeroed 256-byte memories at 0x50-0x57.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kbolt::soak {

// Calls larger than the QEMU plan carries (its caller buffer holds at most this many
// bytes) are drawn, then left out for every platform.
inline constexpr uint32_t kPlanMaxBuffer = 1024;

// Why a drawn call is left out for every platform.
enum class LeftOut : std::size_t { kNone, kPlanBuffer, kNullBufferLength };
inline constexpr std::size_t kLeftOutReasons = 3;

// "N drawn calls with ...", for the file's header and the tool's note.
std::string LeftOutText(LeftOut reason, uint64_t count);

struct SoakScenario {
  std::string text;
  uint64_t calls = 0;  // drawn protocol calls in the scenario (after the start state's)
  // Drawn calls that no platform runs, by reason (index 0 unused).
  std::array<uint64_t, kLeftOutReasons> left_out{};
};

// The same seed and count give the same text on every machine.
SoakScenario GenerateSoakScenario(uint64_t seed, uint64_t calls);

}  // namespace kbolt::soak
