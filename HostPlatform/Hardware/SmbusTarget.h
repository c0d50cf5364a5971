// Shared bus face of the SMBus-style device models. It records one transaction as the
// wire shows it: the bytes written after the address (the first being the command), and
// whether a repeated start turned it into a read. Derived models decide, byte by byte,
// what to acknowledge, what a finished write means, and what a read answers. The running
// PEC covers every byte of the transaction, address bytes included, as the controller's
// does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "HostPlatform/Hardware/I2cTarget.h"

namespace kbolt::hw {

class SmbusTarget : public I2cTarget {
 public:
  // Command, count, 32 data bytes and a PEC, with room to spare.
  static constexpr std::size_t kMaxWritten = 40;
  static constexpr std::size_t kMaxReply = 40;

  explicit SmbusTarget(bool pec) : pec_(pec) {}

  bool pec() const { return pec_; }

  void OnAttach(uint8_t address) final { address_ = address; }
  bool Start(bool read) final;
  bool WriteByte(uint8_t byte) final;
  uint8_t ReadByte(bool ack_from_master) final;
  void Stop() final;

 protected:
  // Whether to acknowledge `byte` at `position` (0 = command). `crc_before` is the PEC of
  // everything on the wire before it, which is what a PEC byte there must equal.
  virtual bool AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) = 0;
  // A write phase ended with a stop and every byte was acknowledged.
  virtual void CommitWrite(std::span<const uint8_t> written) = 0;
  // The controller turned to reading: fill `reply` and return how many bytes it holds.
  // `written` is empty for a read with no write phase before it. A target with PEC gets a
  // correct PEC appended after a non-empty reply.
  virtual std::size_t BuildReply(std::span<const uint8_t> written,
                                 std::span<uint8_t, kMaxReply - 1> reply) = 0;

 private:
  void Reset();
  void Feed(uint8_t byte);

  const bool pec_;
  uint8_t address_ = 0;
  uint8_t crc_ = 0;
  bool in_transaction_ = false;
  bool reading_ = false;
  bool refused_ = false;
  std::array<uint8_t, kMaxWritten> written_{};
  std::size_t written_len_ = 0;
  std::array<uint8_t, kMaxReply> reply_{};
  std::size_t reply_len_ = 0;
  std::size_t reply_pos_ = 0;
};

}  // namespace kbolt::hw
