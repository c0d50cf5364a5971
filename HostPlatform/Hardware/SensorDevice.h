// SMBus register device: 256 16-bit registers addressed by the command byte, read and
// written a byte (the low byte) or a word (low byte first) at a time; receive byte returns
// the low byte of register 0 and send byte changes nothing. A byte write replaces the low
// byte and keeps the high one.
//
// The wire does not say whether a read wants one byte or two, so with PEC the device must
// know where its PEC goes: every register is word-wide (low, high, PEC) unless marked
// byte-wide (low, PEC). Writes follow the same width: the byte after the register's width
// is its PEC, checked and NAKed when wrong (the write is then dropped); without PEC, or
// past the PEC, extra bytes are NAKed. A shorter write (a send byte, a byte write to a word
// register) ends in its PEC when the last byte equals the CRC of all before it: that byte
// is dropped, never stored. Without PEC a read answers low, high, then 0xFF.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "HostPlatform/Hardware/SmbusTarget.h"

namespace kbolt::hw {

class SensorDevice final : public SmbusTarget {
 public:
  // `initial` fills registers from 0; the rest are 0.
  explicit SensorDevice(bool pec = false, std::span<const uint16_t> initial = {});

  // Backend face.
  uint16_t reg(uint8_t command) const { return registers_[command]; }
  void set_reg(uint8_t command, uint16_t value) { registers_[command] = value; }
  void SetByteWide(uint8_t command, bool byte_wide) { byte_wide_[command] = byte_wide; }
  // JC-42.4 temperature sensors (TSE2004 and kin) send and take a word's high byte first,
  // the reverse of SMBus word data; with this set, so does this device.
  void SetMsbFirst(bool msb_first) { msb_first_ = msb_first; }

 protected:
  bool AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) override;
  void CommitWrite(std::span<const uint8_t> written) override;
  std::size_t BuildReply(std::span<const uint8_t> written,
                         std::span<uint8_t, kMaxReply - 1> reply) override;

 private:
  std::size_t ReadWidth(uint8_t command) const { return pec() && byte_wide_[command] ? 1 : 2; }
  std::size_t WriteWidth(uint8_t command) const { return byte_wide_[command] ? 1 : 2; }

  std::array<uint16_t, 256> registers_{};
  std::bitset<256> byte_wide_;
  bool msb_first_ = false;
  uint8_t command_ = 0;
  uint8_t crc_before_last_ = 0;  // the PEC of everything before the last byte written
};

}  // namespace kbolt::hw
