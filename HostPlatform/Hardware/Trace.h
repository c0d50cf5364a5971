// Observer interface for everything the simulated board does. Records are passed by
// reference and live only for the call: a sink that wants history copies what it needs,
// so the models themselves never accumulate anything. With no sink attached the models
// skip building records altogether.
#pragma once

#include <cstdint>

namespace kbolt::hw {

struct PortAccess {
  bool write;
  uint16_t port;
  // Offset from the base of the window that claimed the port (0 when unclaimed).
  uint16_t offset;
  unsigned width_bits;
  // Register name ("HST_STS", "PM_TMR", ...) or "unclaimed".
  const char *reg;
  // SMBus instance index, or -1 when no SMBus controller claimed the port.
  int instance;
  uint32_t value;
  uint64_t time_ps;
};

struct ConfigAccess {
  bool write;
  uint64_t address;
  unsigned width_bits;
  uint64_t value;
  // True when the address lies outside every ECAM window.
  bool unmapped;
  uint64_t time_ps;
  // The function the access reached when it is not the one the address names (a real
  // board's SMBus function, "0000:00:1f.3"); null: the address's own.
  const char *shown_at = nullptr;
};

enum class BusEventKind : uint8_t {
  kStart,          // byte = address byte, ack = target acknowledged
  kRepeatedStart,  // as kStart
  kWrite,          // byte written by the controller, ack = target acknowledged
  kRead,           // byte read from the target, ack = acknowledge sent by the controller
  kPecSent,        // byte = PEC appended, ack = target acknowledged
  kPecChecked,     // byte = PEC received, ack = it matched
  kStop,
  kAbandoned,  // controller gave up a stalled transfer
};

// A phase occupies [start_ps, time_ps] on the wire; time_ps is when it is complete. For
// kAbandoned the span is the stall that ended in it (empty when nothing had stalled).
struct BusEvent {
  BusEventKind kind;
  int instance;
  uint8_t byte;
  bool ack;
  uint64_t time_ps;
  uint64_t start_ps;
};

// What a model says about the software driving it, on a path of its own apart from the
// trace: a guest error (software did something the hardware does not allow) or an
// unimplemented feature (software used something this model does not cover), kept apart
// as QEMU's device models keep them.
enum class ComplaintKind : uint8_t { kGuestError, kUnimplemented };

struct ModelComplaint {
  ComplaintKind kind;
  int instance;  // SMBus instance, or -1 for the machine itself
  const char *what;
  uint32_t value;
  uint64_t time_ps;
};

// Always attached where complaints must be heard (kbolt, the end-to-end tests, the sweeps),
// whatever is traced.
class ComplaintSink {
 public:
  virtual ~ComplaintSink() = default;
  virtual void OnComplaint(const ModelComplaint &) = 0;
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void OnPort(const PortAccess &) {}
  virtual void OnConfig(const ConfigAccess &) {}
  virtual void OnBus(const BusEvent &) {}
};

}  // namespace kbolt::hw
