// A parsed and validated scenario: how the board is set up, then the ordered actions that
// run once it is. Everything here has been checked, so running it cannot fail on input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HostPlatform/Firmware/Service.h"
#include "HostPlatform/Hardware/FaultInjector.h"

namespace kbolt::cli {

enum class DeviceKind : uint8_t { kEeprom, kBlock, kSensor, kEe1004, kRegisters };

struct BlockEntry {
  uint8_t command = 0;
  std::vector<uint8_t> bytes;
};

struct DeviceLine {
  DeviceKind kind = DeviceKind::kEeprom;
  uint8_t address = 0;
  bool pec = false;
  unsigned size = 256;              // eeprom
  std::vector<uint8_t> bytes;       // eeprom, ee1004: initial contents
  uint8_t fill = 0xFF;              // eeprom, ee1004: what lies past the initial contents
  bool msb_first = false;           // sensor: words high byte first (JC-42.4)
  std::vector<uint16_t> words;      // sensor: initial registers
  std::vector<uint8_t> byte_wide;   // sensor: registers read and written as one byte
  std::vector<BlockEntry> entries;  // block: initial command table; registers: what reads gave
  std::optional<uint8_t> receive;   // registers: what a receive byte gave
  std::vector<std::pair<uint8_t, uint8_t>> one_byte;  // registers: command, a byte read's answer
};

struct TopologyLine {
  uint8_t revision = 1;
  uint8_t present[4] = {};
  uint8_t segment[4] = {};
  uint8_t bus[4] = {};
  uint32_t size = 152;
};

struct DebugHobLine {
  uint32_t level = 0;
  // The HOB's HobLength: the 24-byte GUID HOB header, the 32-bit level and padding to a
  // multiple of 8, the one length the driver takes the level from.
  uint32_t size = 32;
};

struct VariableLine {
  std::string name;  // "DebugMessageConfig" or "EFIDebug"
  std::vector<uint8_t> bytes;
};

// Firmware services and protocols a scenario may leave out.
using fw::Service;

struct BoardSetup {
  std::vector<DeviceLine> devices;
  std::optional<uint64_t> tsc_hz;
  std::optional<uint64_t> tsc_table_hz;
  std::optional<uint32_t> io_base;
  std::optional<TopologyLine> topology;
  std::optional<DebugHobLine> debug_hob;
  std::vector<VariableLine> variables;
  std::vector<Service> absent;
  std::optional<uint32_t> alloc_fail;  // 1-based index of the SMM pool allocation that fails
};

// A `fault` line arms one of the controller model's own faults.
using FaultKind = hw::FaultKind;

struct FaultAction {
  FaultKind kind = FaultKind::kBusError;
  uint32_t count = 1;
  uint32_t value = 0;
};

struct BootAction {};

enum class ThisPointer : uint8_t { kProtocol, kNull, kOther };

struct ExecuteAction {
  uint32_t operation = 0;
  uint64_t address = 0;  // the whole EFI_SMBUS_DEVICE_ADDRESS word, as written
  uint64_t command = 0;
  uint8_t pec = 0;
  std::optional<uint64_t> length;  // nullopt: a null Length pointer
  bool buffer = true;              // false: a null Buffer pointer
  uint32_t size = 32;
  std::vector<uint8_t> data;
  ThisPointer self = ThisPointer::kProtocol;
};

enum class Member : uint8_t { kArpDevice, kGetArpMap, kNotify };

struct UnsupportedAction {
  Member member = Member::kArpDevice;
  ThisPointer self = ThisPointer::kProtocol;
};

struct StateAction {};

using Action = std::variant<FaultAction, BootAction, ExecuteAction, UnsupportedAction, StateAction>;

struct Scenario {
  BoardSetup board;
  std::vector<Action> actions;
  // The scenario line of each action, for the events it causes.
  std::vector<unsigned> action_lines;
  // True when the file describes a board of its own (at least one set-up line).
  bool has_setup = false;
};

}  // namespace kbolt::cli
