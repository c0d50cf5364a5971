// SMBus packet error code: CRC-8 with polynomial x^8 + x^2 + x + 1 (0x07), initial value
// 0, no reflection, over every byte on the wire including address bytes.
#pragma once

#include <cstdint>

namespace kbolt::hw {

constexpr uint8_t Crc8Update(uint8_t crc, uint8_t byte) {
  uint8_t value = static_cast<uint8_t>(crc ^ byte);
  for (int bit = 0; bit < 8; ++bit) {
    value = static_cast<uint8_t>((value & 0x80) != 0 ? (value << 1) ^ 0x07 : value << 1);
  }
  return value;
}

// Check value of the standard CRC-8 catalogue entry for this polynomial.
static_assert([] {
  uint8_t crc = 0;
  for (char c : {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) {
    crc = Crc8Update(crc, static_cast<uint8_t>(c));
  }
  return crc;
}() == 0xF4);

}  // namespace kbolt::hw
