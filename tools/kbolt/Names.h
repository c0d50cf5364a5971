// The names a scenario and the events use for operations, faults, services and statuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HostPlatform/Firmware/Names.h"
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

// The member's name in EFI_SMBUS_HC_PROTOCOL ("ArpDevice").
const char *MemberName(Member member);
// The member's scenario keyword ("arp-device"), and back.
const char *MemberWord(Member member);
std::optional<Member> MemberByWord(std::string_view word);

const char *DeviceKindName(DeviceKind kind);
std::optional<DeviceKind> DeviceKindByName(std::string_view name);

// "protocol" (the installed instance), "null" or "other", and back.
const char *ThisWord(ThisPointer self);
std::optional<ThisPointer> ThisByWord(std::string_view word);

// The UEFI name of a status ("EFI_SUCCESS"), as the host platform names it.
using fw::EfiStatusName;

}  // namespace kbolt::cli
