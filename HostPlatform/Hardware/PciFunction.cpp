/*
 * Register values are split into little-endian bytes in one array, while a second array of the
 * same size holds the bits software may change. The constructor fills the identity registers
 * through the raw path, then opens three command bits. Later software writes merge through the
 * masks.
 */
#include "HostPlatform/Hardware/PciFunction.h"

namespace kbolt::hw {

PciFunction::PciFunction(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t revision) {
  SetRaw(0x00, 2, vendor);
  SetRaw(0x02, 2, device);
  SetRaw(0x08, 1, revision);
  SetRaw(0x09, 3, class_code);
  // I/O, memory and bus-master enables of the command register.
  SetWritable(0x04, 2, 0x0007);
}

uint32_t PciFunction::Read(uint16_t offset, unsigned bytes) const {
  uint32_t value = 0;
  // Bytes past the end read 0: four bytes at 0xFFE return the last two in the low half.
  for (unsigned i = 0; i < bytes && offset + i < kSize; ++i) {
    value |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
  }
  return value;
}

void PciFunction::Write(uint16_t offset, unsigned bytes, uint32_t value) {
  for (unsigned i = 0; i < bytes && offset + i < kSize; ++i) {
    const uint8_t mask = writable_[offset + i];
    const auto byte = static_cast<uint8_t>(value >> (8 * i));
    // With mask 0x07, writing 0xFF over 0x10 stores 0x17.
    bytes_[offset + i] = static_cast<uint8_t>((bytes_[offset + i] & ~mask) | (byte & mask));
  }
}

void PciFunction::SetRaw(uint16_t offset, unsigned bytes, uint32_t value) {
  for (unsigned i = 0; i < bytes && offset + i < kSize; ++i) {
    bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void PciFunction::SetWritable(uint16_t offset, unsigned bytes, uint32_t mask) {
  for (unsigned i = 0; i < bytes && offset + i < kSize; ++i) {
    writable_[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
  }
}

}  // namespace kbolt::hw
