// One fuzzed Execute call: the caller's arguments, the platform around the driver and the
// controller's script, and what the call must do with them.
#pragma once

#include <cstdint>
#include <vector>

#include "Uefi/UefiBaseType.h"
#include "tests/Support/ScriptedController.h"

namespace kbolt::fuzz {

enum class ProviderMode : uint8_t {
  Normal,           // the register-access protocol answers the configuration address
  Absent,           // the start-up found no register-access protocol
  ReturnsNoAddress  // the protocol answers 0 for every record
};

struct ExecuteCall {
  uint64_t SlaveAddress = 0;  // the whole word the caller passes; only bits 0-6 count
  uint64_t Command = 0;
  uint32_t Operation = 0;
  uint8_t PecCheck = 0;
  bool LengthNull = false;
  bool BufferNull = false;
  uint64_t Length = 0;
  std::vector<uint8_t> Buffer;  // the caller's buffer, exactly this many bytes
  uint8_t ThisKind = 0;
  ProviderMode Provider = ProviderMode::Normal;
  uint64_t TscFrequency = 0;
  ControllerScript Script;
};

// What the call must leave behind.
struct ExpectedOutcome {
  // RuleRefused: a rule of the arguments (a NULL pointer among them) was broken, answered
  // before the controller or its configuration registers are touched.
  enum class Path { Unreachable, RuleRefused, IdleRefusedInUse, IdleRefusedBusy, Ran };
  Path Ended = Path::Ran;
  EFI_STATUS Status = EFI_SUCCESS;
  // The one point the driver may answer either way: a byte write with *Length of 0.
  EFI_STATUS AlsoAllowed = EFI_SUCCESS;
  uint64_t Length = 0;
  bool LengthAlsoUnchanged = false;
  std::vector<uint8_t> Buffer;
  uint32_t Starts = 0;
  // A transfer the driver gave up (EFI_TIMEOUT after a start) is killed.
  uint32_t Kills = 0;
};

// The bytes the caller's buffer must hold for this operation and *Length: what a correct
// caller allocates, and all that the driver may touch.
size_t CallerBufferSize(uint32_t Operation, uint64_t Length, uint8_t QuickSize);

ExpectedOutcome Expect(const ExecuteCall &Call);

}  // namespace kbolt::fuzz
