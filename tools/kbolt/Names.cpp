#include "tools/kbolt/Names.h"

#include "HostPlatform/Firmware/Names.h"
#include "Protocol/SmbusOperationNames.h"

#include <array>
#include <utility>

namespace kbolt::cli {
namespace {

constexpr std::array<std::pair<FaultKind, const char *>, 8> kFaults = {{
    {FaultKind::kBusError, "bus-error"},
    {FaultKind::kDeviceError, "device-error"},
    {FaultKind::kCrcError, "crc-error"},
    {FaultKind::kBusy, "busy"},
    {FaultKind::kInUse, "in-use"},
    {FaultKind::kHang, "hang"},
    {FaultKind::kByteTimeout, "byte-timeout"},
    {FaultKind::kBlockCount, "block-count"},
}};

}  // namespace

const char *OperationName(uint32_t operation) {
  return EfiSmbusOperationNameOf(operation);
}

std::optional<uint32_t> OperationByName(std::string_view name) {
  for (uint32_t i = 0; i < kOperationCount; ++i) {
    if (name == EFI_SMBUS_OPERATION_NAMES[i]) {
      return i;
    }
  }
  return std::nullopt;
}

std::string OperationLabel(uint32_t operation) {
  const char *name = OperationName(operation);
  return name != nullptr ? std::string(name) : std::to_string(operation);
}

const char *FaultName(FaultKind kind) {
  for (const auto &[k, name] : kFaults) {
    if (k == kind) {
      return name;
    }
  }
  return "?";
}

std::optional<FaultKind> FaultByName(std::string_view name) {
  for (const auto &[k, n] : kFaults) {
    if (name == n) {
      return k;
    }
  }
  return std::nullopt;
}

const char *MemberName(Member member) {
  switch (member) {
    case Member::kArpDevice:
      return "ArpDevice";
    case Member::kGetArpMap:
      return "GetArpMap";
    case Member::kNotify:
      return "Notify";
  }
  return "?";
}

const char *DeviceKindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kEeprom:
      return "eeprom";
    case DeviceKind::kBlock:
      return "block";
    case DeviceKind::kSensor:
      return "sensor";
    case DeviceKind::kEe1004:
      return "ee1004";
  }
  return "?";
}

std::string StatusName(uint64_t status) {
  return fw::EfiStatusName(status);
}

}  // namespace kbolt::cli
