#include "HostPlatform/Hardware/BusWire.h"

#include <algorithm>

#include "HostPlatform/Hardware/Crc8.h"

namespace kbolt::hw {

void BusWire::Emit(BusEventKind kind, uint8_t byte, bool ack) {
  if (trace_ != nullptr) {
    trace_->OnBus(BusEvent{kind, instance_, byte, ack, cursor_ps_});
  }
}

void BusWire::Begin(uint64_t now_ps) {
  cursor_ps_ = now_ps;
  crc_ = 0;
  holding_ = false;
}

void BusWire::Resume(uint64_t now_ps) {
  cursor_ps_ = std::max(cursor_ps_, now_ps);
}

bool BusWire::Start(uint8_t address_byte, bool repeated) {
  holding_ = true;
  cursor_ps_ += bit_ps_ * (1 + kBitsPerByte);
  crc_ = Crc8Update(crc_, address_byte);
  const bool ack = bus_.Start(address_byte);
  Emit(repeated ? BusEventKind::kRepeatedStart : BusEventKind::kStart, address_byte, ack);
  return ack;
}

bool BusWire::Write(uint8_t byte) {
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  crc_ = Crc8Update(crc_, byte);
  const bool ack = bus_.WriteByte(byte);
  Emit(BusEventKind::kWrite, byte, ack);
  return ack;
}

bool BusWire::SendPec() {
  const uint8_t pec = crc_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const bool ack = bus_.WriteByte(pec);
  Emit(BusEventKind::kPecSent, pec, ack);
  return ack;
}

uint8_t BusWire::Read(bool ack) {
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const uint8_t byte = bus_.ReadByte(ack);
  crc_ = Crc8Update(crc_, byte);
  Emit(BusEventKind::kRead, byte, ack);
  return byte;
}

uint8_t BusWire::ReadSubstituted(bool ack, uint8_t substitute) {
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  (void)bus_.ReadByte(ack);
  crc_ = Crc8Update(crc_, substitute);
  Emit(BusEventKind::kRead, substitute, ack);
  return substitute;
}

bool BusWire::ReadPecMatches() {
  const uint8_t expected = crc_;
  cursor_ps_ += bit_ps_ * kBitsPerByte;
  const uint8_t pec = bus_.ReadByte(false);
  const bool match = pec == expected;
  Emit(BusEventKind::kPecChecked, pec, match);
  return match;
}

void BusWire::Stop() {
  cursor_ps_ += bit_ps_;
  bus_.Stop();
  holding_ = false;
  Emit(BusEventKind::kStop, 0, true);
}

void BusWire::Abandon(uint64_t now_ps) {
  Resume(now_ps);
  Emit(BusEventKind::kAbandoned, 0, false);
  if (holding_) {
    Stop();
  }
}

}  // namespace kbolt::hw
