// A device known only by what it answered: the board a capture writes for an address whose
// kind it could not tell. Each command that answered a read holds the bytes that read gave
// (two for a word read, the count and data of a block read): a read at that command answers
// those bytes in order and then floats high (0xFF). A device may answer a one-byte read
// otherwise than the first byte of a longer one (a JC-42.4 sensor sends a byte read its
// low byte, a word read its high byte first), so a read the controller ends after one byte
// answers the command's own byte when it has one. A receive byte answers the byte one gave.
// What was never read is not answered: a command that did not answer is not acknowledged,
// and without a receive byte a read with no command before it is not acknowledged either.
// Writes are acknowledged and dropped: the capture learnt nothing of what they do, so the
// model answers only what was read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "HostPlatform/Hardware/I2cTarget.h"

namespace kbolt::hw {

class RegisterFileDevice final : public I2cTarget {
 public:
  void SetReceive(uint8_t byte) { receive_ = byte; }
  // At most kMaxRead bytes are kept.
  void SetRead(uint8_t command, std::span<const uint8_t> bytes);
  // What a read of one byte at `command` answers, where it differs from the first of SetRead's.
  void SetByte(uint8_t command, uint8_t byte);

  static constexpr std::size_t kMaxRead = 33;  // a block's count and 32 bytes

  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte(bool ack_from_master) override;
  void Stop() override;

 private:
  std::optional<uint8_t> receive_;
  std::array<std::vector<uint8_t>, 256> reads_{};
  std::array<std::optional<uint8_t>, 256> bytes_{};
  std::array<bool, 256> answers_{};
  // The command of the transaction in progress, once written.
  std::optional<uint8_t> command_;
  bool expecting_command_ = false;
  // What the read in progress answers, and how far it has got.
  std::vector<uint8_t> reply_;
  std::size_t position_ = 0;
};

}  // namespace kbolt::hw
