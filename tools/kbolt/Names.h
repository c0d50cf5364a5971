// The names a scenario and the events use for operations, faults, services and statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

inline constexpr uint32_t kOperationCount = 12;

// The PI name of an EFI_SMBUS_OPERATION value, or null outside 0-11.
const char *OperationName(uint32_t operation);
std::optional<uint32_t> OperationByName(std::string_view name);
// The PI name, or the number in decimal for values outside 0-11.
std::string OperationLabel(uint32_t operation);
inline bool IsQuickOperation(uint32_t operation) {
  return operation <= 1;
}

const char *FaultName(FaultKind kind);
std::optional<FaultKind> FaultByName(std::string_view name);
inline bool FaultTakesValue(FaultKind kind) {
  return kind == FaultKind::kByteTimeout || kind == FaultKind::kBlockCount;
}

const char *MemberName(Member member);
const char *DeviceKindName(DeviceKind kind);

// The UEFI name of a status ("EFI_SUCCESS"), as the host platform names it.
std::string StatusName(uint64_t status);

}  // namespace kbolt::cli
