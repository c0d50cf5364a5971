// The bus face of a device model: what a target sees of byte-level I2C traffic. Targets
// never learn which SMBus protocol the controller was running; they infer what they need
// from the phases, as a real device does.
#pragma once

#include <cstdint>

namespace kbolt::hw {

class I2cTarget {
 public:
  virtual ~I2cTarget() = default;

  // Called once when the target is attached to a bus, with its 7-bit address (targets
  // that compute PEC need their own address byte).
  virtual void OnAttach(uint8_t address) { (void)address; }
  // A start or repeated start carrying this target's address. Returns the ACK.
  virtual bool Start(bool read) = 0;
  // A byte the controller wrote. Returns the ACK.
  virtual bool WriteByte(uint8_t byte) = 0;
  // The target supplies one byte; `ack_from_master` is what the controller answers after
  // it (false: this is the last byte the controller wants).
  virtual uint8_t ReadByte(bool ack_from_master) = 0;
  virtual void Stop() = 0;
};

}  // namespace kbolt::hw
