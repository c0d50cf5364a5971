/*
 * Translates between the words of a scenario and the values behind them. Each enumeration has one
 * constant table that two small templates search in either direction, so a word and its value
 * cannot drift apart. An unknown value prints as "?", while an unknown word gives nullopt and
 * leaves the complaint to the caller. Operations differ: their names come from a shared array
 * indexed by the operation number.
 */
#include "tools/kbolt/Names.h"

#include "HostPlatform/Firmware/Names.h"
#include "Protocol/SmbusOperationNames.h"

#include <array>
#include <utility>

namespace kbolt::cli {
namespace {

// Each table is read both ways: a scenario word to its value, a value to what events print.
template <typename T>
struct Named {
  T value;
  const char *name;
};

// The count must match the rows in each of these tables: a row too many does not compile, and a
// row too few leaves a zeroed entry whose null name ValueIn would compare with.
constexpr std::array<Named<FaultKind>, 8> kFaults = {{
    {FaultKind::kBusError, "bus-error"},
    {FaultKind::kDeviceError, "device-error"},
    {FaultKind::kCrcError, "crc-error"},
    {FaultKind::kBusy, "busy"},
    {FaultKind::kInUse, "in-use"},
    {FaultKind::kHang, "hang"},
    {FaultKind::kByteTimeout, "byte-timeout"},
    {FaultKind::kBlockCount, "block-count"},
}};

constexpr std::array<Named<DeviceKind>, 5> kDeviceKinds = {{
    {DeviceKind::kEeprom, "eeprom"},
    {DeviceKind::kBlock, "block"},
    {DeviceKind::kSensor, "sensor"},
    {DeviceKind::kEe1004, "ee1004"},
    {DeviceKind::kRegisters, "registers"},
}};

// A member's scenario keyword and its name in EFI_SMBUS_HC_PROTOCOL.
struct MemberRow {
  // `value` and `name` are called as in Named, so both lookup templates accept either kind of row.
  Member value;
  const char *name;
  const char *pi_name;
};

constexpr std::array<MemberRow, 3> kMembers = {{
    {Member::kArpDevice, "arp-device", "ArpDevice"},
    {Member::kGetArpMap, "get-arp-map", "GetArpMap"},
    {Member::kNotify, "notify", "Notify"},
}};

constexpr std::array<Named<ThisPointer>, 3> kThisWords = {{
    {ThisPointer::kProtocol, "protocol"},
    {ThisPointer::kNull, "null"},
    {ThisPointer::kOther, "other"},
}};

// `column` selects the text to return: kArpDevice gives "arp-device" by default and "ArpDevice"
// when MemberName passes pi_name.
template <typename Row, size_t N, typename T>
const char *NameIn(const std::array<Row, N> &rows, T value, const char *Row::*column = &Row::name) {
  for (const Row &row : rows) {
    if (row.value == value) {
      return row.*column;
    }
  }
  return "?";
}

// The match is exact and case-sensitive, so "busy" is found and "Busy" is not.
template <typename Row, size_t N>
auto ValueIn(const std::array<Row, N> &rows, std::string_view name)
    -> std::optional<decltype(Row::value)> {
  for (const Row &row : rows) {
    if (name == row.name) {
      return row.value;
    }
  }
  return std::nullopt;
}

}  // namespace

const char *OperationName(uint32_t operation) {
  return EfiSmbusOperationNameOf(operation);
}

// The index is the operation's value, so the order of the shared array matters and it must hold at
// least kOperationCount names.
std::optional<uint32_t> OperationByName(std::string_view name) {
  for (uint32_t i = 0; i < kOperationCount; ++i) {
    if (name == EFI_SMBUS_OPERATION_NAMES[i]) {
      return i;
    }
  }
  return std::nullopt;
}

// The null check comes first because a std::string cannot be built from a null pointer; operation
// 12 gives "12".
std::string OperationLabel(uint32_t operation) {
  const char *name = OperationName(operation);
  return name != nullptr ? std::string(name) : std::to_string(operation);
}

const char *FaultName(FaultKind kind) {
  return NameIn(kFaults, kind);
}

std::optional<FaultKind> FaultByName(std::string_view name) {
  return ValueIn(kFaults, name);
}

const char *MemberName(Member member) {
  return NameIn(kMembers, member, &MemberRow::pi_name);
}

const char *MemberWord(Member member) {
  return NameIn(kMembers, member);
}

// Accepts the scenario keyword only; "ArpDevice" gives nullopt.
std::optional<Member> MemberByWord(std::string_view word) {
  return ValueIn(kMembers, word);
}

const char *DeviceKindName(DeviceKind kind) {
  return NameIn(kDeviceKinds, kind);
}

std::optional<DeviceKind> DeviceKindByName(std::string_view name) {
  return ValueIn(kDeviceKinds, name);
}

const char *ThisWord(ThisPointer self) {
  return NameIn(kThisWords, self);
}

std::optional<ThisPointer> ThisByWord(std::string_view word) {
  return ValueIn(kThisWords, word);
}

}  // namespace kbolt::cli
