/*
 * Reduces the pointer modulo size_ whenever it is set or advanced, so bus reads and writes stay
 * within the configured part of memory_.
 */
#include "HostPlatform/Hardware/EepromDevice.h"

#include <algorithm>

namespace kbolt::hw {

EepromDevice::EepromDevice(unsigned size, std::span<const uint8_t> initial, uint8_t fill)
    : size_(std::clamp(size, 1U, kMaxSize)) {
  memory_.fill(fill);
  Seed(0, initial);
}

void EepromDevice::Seed(unsigned offset, std::span<const uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size() && offset + i < size_; ++i) {
    memory_[offset + i] = bytes[i];
  }
}

bool EepromDevice::Start(bool read) {
  expecting_pointer_ = !read;
  return true;
}

bool EepromDevice::WriteByte(uint8_t byte) {
  if (expecting_pointer_) {
    // On a 128-byte part, 0x90 (144) selects offset 16. The constructor's clamp keeps size_ at 1
    // or more, which this modulo needs.
    pointer_ = static_cast<uint8_t>(byte % size_);
    expecting_pointer_ = false;
  } else {
    memory_[pointer_] = byte;
    Advance();
  }
  return true;
}

uint8_t EepromDevice::ReadByte(bool ack_from_master) {
  (void)ack_from_master;
  const uint8_t byte = memory_[pointer_];
  Advance();
  return byte;
}

void EepromDevice::Stop() {
  expecting_pointer_ = false;
}

}  // namespace kbolt::hw
