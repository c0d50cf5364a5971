// SMBus block device: a table of 256 commands, each holding up to 32 bytes (initially
// empty).
//
// It works out the transaction from the wire alone (bytes after the command are w[0..]):
//   write, stop, w[0] = n, n+1 bytes        block write: entry C = w[1..n]
//   write, stop, n+2 bytes, with PEC         the same, after the PEC byte was checked
//   command only, repeated start             block read: n, entry C, [PEC]
//   w[0] = n in 1..32 and n+1 bytes, rstart  block write-block read process call: n, the
//                                            n bytes reversed, [PEC]
//   two bytes otherwise, repeated start      process call: the word XOR 0xFFFF, low first
// A process call whose low byte is 0x01 looks exactly like a one-byte block process call
// on the wire; this device takes it as the block call. Anything else is ignored, and a
// read it has no answer for floats high (0xFF).
//
// With PEC, the byte that follows the n data bytes of a block is taken as the PEC and is
// NAKed when wrong (the write is then dropped); without PEC such a byte is NAKed as
// unexpected. Counts of 0 or above 32 never make a block, so word traffic is never NAKed.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "HostPlatform/Hardware/SmbusTarget.h"

namespace kbolt::hw {

class BlockDevice final : public SmbusTarget {
 public:
  static constexpr std::size_t kMaxBlock = 32;

  explicit BlockDevice(bool pec = false) : SmbusTarget(pec) {}

  // Backend face.
  std::span<const uint8_t> entry(uint8_t command) const {
    return {entries_[command].bytes.data(), entries_[command].length};
  }
  // At most 32 bytes are kept.
  void SetEntry(uint8_t command, std::span<const uint8_t> bytes);

 protected:
  bool AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) override;
  void CommitWrite(std::span<const uint8_t> written) override;
  std::size_t BuildReply(std::span<const uint8_t> written,
                         std::span<uint8_t, kMaxReply - 1> reply) override;

 private:
  struct Entry {
    std::array<uint8_t, kMaxBlock> bytes{};
    std::size_t length = 0;
  };
  static bool IsBlockCount(uint8_t count) { return count >= 1 && count <= kMaxBlock; }

  std::array<Entry, 256> entries_{};
  // The count byte of the write in progress, once it has been seen.
  uint8_t count_ = 0;
};

}  // namespace kbolt::hw
