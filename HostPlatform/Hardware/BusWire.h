// The controller's side of the SMBus wire: drives the byte-level phases on the bus,
// keeps the running PEC, advances a cursor by the bit-times each phase takes, and traces
// every phase at the virtual time it completes.
//
// Timing: a start or stop is one bit-time; an address or data byte with its acknowledge is
// nine. A repeated start is two: SCL has to go low for SDA to be released, then stay high
// long enough for both the set-up (4.7 us) and the hold (4.0 us) of the new start, which
// one 10 us bit-time cannot hold at 100 kHz. Each phase's event carries the span it takes
// on the wire; the waveform (VcdWriter) draws every edge of the phase inside that span.
#pragma once

#include <cstdint>

#include "HostPlatform/Hardware/I2cBus.h"
#include "HostPlatform/Hardware/Trace.h"

namespace kbolt::hw {

class BusWire {
 public:
  static constexpr uint64_t kDefaultBitPs = 10'000'000;  // 100 kHz
  static constexpr unsigned kBitsPerByte = 9;
  static constexpr unsigned kStartBits = 1;
  static constexpr unsigned kRepeatedStartBits = 2;
  static constexpr unsigned kStopBits = 1;

  BusWire(I2cBus &bus, int instance) : bus_(bus), instance_(instance) {}

  void set_trace(TraceSink *sink) { trace_ = sink; }
  void set_bit_ps(uint64_t bit_ps) { bit_ps_ = bit_ps; }
  uint64_t bit_ps() const { return bit_ps_; }

  // A new transaction from `now_ps`, or from the end of the previous one's stop if that is
  // still on the wire (a stop sent when a transfer is abandoned): the PEC starts over.
  void Begin(uint64_t now_ps);
  // A stretched transfer continues; the clock was held low until `now_ps`.
  void Resume(uint64_t now_ps);
  // Bus time that passes without a target taking part (lost arbitration, a forced NAK).
  void Elapse(unsigned bits) { cursor_ps_ += bit_ps_ * bits; }
  // Time the bus phases so far end at.
  uint64_t cursor_ps() const { return cursor_ps_; }
  // Whether a start has gone out since Begin and no stop since.
  bool holding_bus() const { return holding_; }

  // Each returns the acknowledge the controller saw.
  bool Start(uint8_t address_byte, bool repeated);
  // A start and address byte that no target hears (the controller's device-error fault):
  // it shows on the wire as not acknowledged.
  void StartUnheard(uint8_t address_byte);
  bool Write(uint8_t byte);
  bool SendPec();
  // `ack` is what the controller answers after the byte.
  uint8_t Read(bool ack);
  // Reads the PEC byte (answered with NAK) and tells whether it matched.
  bool ReadPecMatches();
  void Stop();
  // Lets go of a stalled transfer: a stop if the bus was held.
  void Abandon(uint64_t now_ps);

  // Counts the controller received in place of the device's own (the byte still came
  // from the device, so the device's state moves on as usual).
  uint8_t ReadSubstituted(bool ack, uint8_t substitute);

 private:
  // The phase began at `start_ps` and ends at the cursor.
  void Emit(BusEventKind kind, uint8_t byte, bool ack, uint64_t start_ps);

  I2cBus &bus_;
  const int instance_;
  TraceSink *trace_ = nullptr;
  uint64_t bit_ps_ = kDefaultBitPs;
  uint64_t cursor_ps_ = 0;
  uint8_t crc_ = 0;
  bool holding_ = false;
};

}  // namespace kbolt::hw
