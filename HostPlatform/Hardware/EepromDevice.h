// 24C02-style serial memory. One 8-bit pointer: the first byte written after the address
// sets it, later written bytes are stored at it, every byte read comes from it, and it
// advances after each and wraps at the memory size. It knows nothing of SMBus: a command,
// count or PEC byte is just another byte to it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "HostPlatform/Hardware/I2cTarget.h"

namespace kbolt::hw {

class EepromDevice final : public I2cTarget {
 public:
  static constexpr unsigned kMaxSize = 256;

  // `size` is clamped to 1..256; `initial` fills from offset 0 (excess ignored), the rest
  // reads `fill` (0xFF, like an erased part, unless told otherwise).
  explicit EepromDevice(unsigned size = kMaxSize, std::span<const uint8_t> initial = {},
                        uint8_t fill = 0xFF);

  // Backend face.
  std::span<const uint8_t> contents() const { return {memory_.data(), size_}; }
  uint8_t pointer() const { return pointer_; }
  void Seed(unsigned offset, std::span<const uint8_t> bytes);

  // Bus face.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte(bool ack_from_master) override;
  void Stop() override;

 private:
  void Advance() { pointer_ = static_cast<uint8_t>((pointer_ + 1U) % size_); }

  std::array<uint8_t, kMaxSize> memory_;
  unsigned size_;
  uint8_t pointer_ = 0;
  // True from a write-direction start until the first byte, which is the pointer.
  bool expecting_pointer_ = false;
};

}  // namespace kbolt::hw
