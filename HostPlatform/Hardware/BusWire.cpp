/*
 * Turns controller phases into bus calls, elapsed time and trace events. The phase methods note
 * the start time, move the cursor and only then emit, because Emit takes the cursor as the event's
 * end. Begin clears the PEC, the bytes that follow accumulate in it, and SendPec or ReadPecMatches
 * uses the result. Stop or Abandon releases the bus.
 */
#include "HostPlatform/Hardware/BusWire.h"

#include <algorithm>

#include "HostPlatform/Hardware/Crc8.h"

namespace kbolt::hw {

void BusWire::Emit(BusEventKind kind, uint8_t byte, bool ack, uint64_t start_ps) {
  if (trace_ != nullptr) {
    trace_->OnBus(BusEvent{kind, instance_, byte, ack, cursor_ps_, start_ps});
  }
}

void BusWire::Begin(uint64_t now_ps) {
  cursor_ps_ = std::max(cursor_ps_, now_ps);
  crc_ = 0;
  holding_ = false;
}

void BusWire::Resume(uint64_t now_ps) {
  cursor_ps_ = std::max(cursor_ps_, now_ps);
}

bool BusWire::Start(uint8_t address_byte, bool repeated) {
  const uint64_t start_ps = cursor_ps_;
  holding_ = true;
  // A first start takes 1 + 9 = 10 bit-times, 100 us at the default rate; a repeated one takes 2 +
  // 9 = 11. The PEC is not reset here, so it runs on across a repeated start.
  cursor_ps_ += bit_ps_ * ((repeated ? kRepeatedStartBits : kStartBits) + kBitsPerByte);
  crc_ = Crc8Update(crc_, address_byte);
  const bool ack = bus_.Start(address_byte);
  Emit(repeated ? BusEventKind::kRepeatedStart : BusEventKind::kStart, address_byte, ack, start_ps);
  return ack;
}

void BusWire::StartUnheard(uint8_t address_byte) {
  const uint64_t start_ps = cursor_ps_;
  holding_ = true;
  cursor_ps_ += bit_ps_ * (kStartBits + kBitsPerByte);
  Emit(BusEventKind::kStart, address_byte, false, start_ps);
}

bool BusWire::Write(uint8_t byte) {
  const uint64_t start_ps = cursor_ps_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  crc_ = Crc8Update(crc_, byte);
  const bool ack = bus_.WriteByte(byte);
  Emit(BusEventKind::kWrite, byte, ack, start_ps);
  return ack;
}

bool BusWire::SendPec() {
  const uint64_t start_ps = cursor_ps_;
  const uint8_t pec = crc_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const bool ack = bus_.WriteByte(pec);
  Emit(BusEventKind::kPecSent, pec, ack, start_ps);
  return ack;
}

uint8_t BusWire::Read(bool ack) {
  const uint64_t start_ps = cursor_ps_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const uint8_t byte = bus_.ReadByte(ack);
  crc_ = Crc8Update(crc_, byte);
  Emit(BusEventKind::kRead, byte, ack, start_ps);
  return byte;
}

uint8_t BusWire::ReadSubstituted(bool ack, uint8_t substitute) {
  const uint64_t start_ps = cursor_ps_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  (void)bus_.ReadByte(ack);
  // The PEC follows the byte the controller saw, not the device's, so a later ReadPecMatches
  // compares against a sum over the substitute.
  crc_ = Crc8Update(crc_, substitute);
  Emit(BusEventKind::kRead, substitute, ack, start_ps);
  return substitute;
}

bool BusWire::ReadPecMatches() {
  const uint64_t start_ps = cursor_ps_;
  const uint8_t expected = crc_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const uint8_t pec = bus_.ReadByte(false);
  const bool match = pec == expected;
  // In this event the ack field carries the match result; the byte itself was answered with NAK
  // either way.
  Emit(BusEventKind::kPecChecked, pec, match, start_ps);
  return match;
}

void BusWire::Stop() {
  const uint64_t start_ps = cursor_ps_;
  cursor_ps_ += bit_ps_ * kStopBits;
  bus_.Stop();
  holding_ = false;
  Emit(BusEventKind::kStop, 0, true, start_ps);
}

void BusWire::Abandon(uint64_t now_ps) {
  const uint64_t stalled_since_ps = cursor_ps_;
  // Moving the cursor first makes the abandoned event span the whole stall and puts any stop after
  // it.
  Resume(now_ps);
  Emit(BusEventKind::kAbandoned, 0, false, stalled_since_ps);
  if (holding_) {
    Stop();
  }
}

}  // namespace kbolt::hw
