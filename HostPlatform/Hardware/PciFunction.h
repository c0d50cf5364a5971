// The 4 KiB configuration space of one PCI function. Each byte carries a mask of the bits
// software may change; everything else is read-only to software. Board set-up goes
// through the raw setters, which ignore the masks (a board can strap any value).
#pragma once

#include <array>
#include <cstdint>

namespace kbolt::hw {

class PciFunction {
 public:
  static constexpr unsigned kSize = 4096;

  PciFunction(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision);

  // Little-endian software accesses of 1, 2 or 4 bytes; the caller has checked alignment.
  uint32_t Read(uint16_t offset, unsigned bytes) const;
  void Write(uint16_t offset, unsigned bytes, uint32_t value);

  uint8_t Read8(uint16_t offset) const { return static_cast<uint8_t>(Read(offset, 1)); }
  uint16_t Read16(uint16_t offset) const { return static_cast<uint16_t>(Read(offset, 2)); }
  uint32_t Read32(uint16_t offset) const { return Read(offset, 4); }

  // Board straps: set a register regardless of the software mask, and choose the mask.
  void SetRaw(uint16_t offset, unsigned bytes, uint32_t value);
  void SetWritable(uint16_t offset, unsigned bytes, uint32_t mask);

 private:
  std::array<uint8_t, kSize> bytes_{};
  std::array<uint8_t, kSize> writable_{};
};

}  // namespace kbolt::hw
