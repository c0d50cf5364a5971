// What a run reports, in the order it happens. Sinks turn these into JSON Lines or into
// readable lines; the runner never formats anything itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HostPlatform/Hardware/Trace.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

// The scenario line whose action the events that follow come from.
struct LineEvent {
  unsigned line = 0;
};

// Opens the group of the boot line: the start-up's accesses and reports follow.
struct BootBegin {};

struct BootEvent {
  uint64_t status = 0;
};

// Opens the group of one execute line: everything until its ExecuteEvent belongs to it.
struct ExecuteBegin {
  const ExecuteAction *action = nullptr;
};

struct ExecuteEvent {
  uint32_t op = 0;
  uint64_t address = 0;
  uint64_t command = 0;
  uint8_t pec = 0;
  uint64_t status = 0;
  std::optional<uint64_t> length;
  std::optional<uint64_t> length_in;  // what the caller passed in *Length
  std::optional<std::vector<uint8_t>> buffer;
  uint64_t elapsed_ps = 0;  // virtual time the call took
  // Bytes the driver wrote past the caller's buffer (a guard area catches them).
  uint32_t overrun = 0;
};

struct UnsupportedEvent {
  Member member = Member::kArpDevice;
  uint64_t status = 0;
};

struct AssertEvent {
  std::string file;
  uint64_t line = 0;
  std::string expression;
};

struct DebugEvent {
  uint64_t level = 0;
  std::string message;
};

struct StateEvent {
  uint64_t tsc_frequency = 0;
  uint32_t debug_level = 0;
  bool debug_level_fixed = false;
  bool register_access = false;
  bool topology_loaded = false;
  bool installed = false;
  uint64_t signature = 0;
};

// The protocol could not be located after boot; operations then report this status.
struct LocateEvent {
  uint64_t status = 0;
};

// A call from driver code into boot services, runtime services or the runtime status code
// protocol after the image entry returned: SMM is locked then, and such a call would
// leave SMRAM.
struct CalloutEvent {
  std::string service;  // "BS.LocateProtocol", "RT.GetVariable", ...
  std::string detail;
};

// A guest error or an unimplemented feature the machine's models noticed, reported
// whatever the flags: the driver did something the hardware does not allow, or used
// something the model does not cover.
struct ModelComplaintEvent {
  hw::ComplaintKind kind = hw::ComplaintKind::kGuestError;
  int instance = -1;  // SMBus instance, or -1 for the machine
  std::string what;
  uint32_t value = 0;
};

// A misuse of the firmware stand-ins (a double free, a block given to the wrong pool, a
// call through a missing member, ...), reported whatever the flags.
struct FirmwareMisuseEvent {
  std::string what;
};

struct IoEvent {
  bool write = false;
  uint16_t port = 0;
  uint16_t offset = 0;
  uint32_t value = 0;
  uint8_t width = 8;
  bool smbus = false;    // claimed by the SMBus controller: offset names a register
  const char *reg = "";  // the board's own name for other ports
};

struct CfgEvent {
  bool write = false;
  uint8_t width = 8;
  uint64_t address = 0;
  uint64_t value = 0;
  // Where the access landed, when not at the address's own function (real hardware).
  const char *shown_at = nullptr;
};

struct DelayEvent {
  uint64_t us = 0;
};

// Bus phases are the bus model's own records (hw::BusEvent), passed on as they come.

using Event = std::variant<LineEvent, BootBegin, BootEvent, ExecuteBegin, ExecuteEvent,
                           UnsupportedEvent, AssertEvent, DebugEvent, StateEvent, LocateEvent,
                           CalloutEvent, ModelComplaintEvent, FirmwareMisuseEvent, IoEvent,
                           CfgEvent, DelayEvent, hw::BusEvent>;

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Emit(const Event &event) = 0;
  // The run is over: write out anything held back.
  virtual void Finish() {}
};

}  // namespace kbolt::cli
