// Where a configuration register lies in an ECAM window, as the hardware decodes it:
// register bits 0-11, function 12-14, device 15-19, bus 20-27 of the offset into the
// segment's 256 MiB window. The model's own statement of the layout, kept apart from the
// driver's (Include/PciConfigAddress.h) so that the model judges it.
#pragma once

#include <cstdint>

namespace kbolt::hw {

inline constexpr uint64_t kEcamWindowBytes = 256ULL << 20;

struct EcamLocation {
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;
  uint16_t reg = 0;
};

// Fields wider than their place are cut to it.
constexpr uint32_t EcamOffset(uint32_t bus, uint32_t device, uint32_t function, uint32_t reg) {
  return (bus & 0xFFU) << 20 | (device & 0x1FU) << 15 | (function & 0x7U) << 12 | (reg & 0xFFFU);
}

constexpr uint32_t EcamOffset(const EcamLocation &where) {
  return EcamOffset(where.bus, where.device, where.function, where.reg);
}

// Bits above the bus are ignored.
constexpr EcamLocation EcamDecode(uint64_t offset) {
  return {static_cast<uint8_t>((offset >> 20) & 0xFF), static_cast<uint8_t>((offset >> 15) & 0x1F),
          static_cast<uint8_t>((offset >> 12) & 0x7), static_cast<uint16_t>(offset & 0xFFF)};
}

static_assert(EcamOffset(0, 31, 4, 0x20) == 0xFC020);

}  // namespace kbolt::hw
