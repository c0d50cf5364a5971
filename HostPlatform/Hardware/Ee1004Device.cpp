/*
 * Serves the 512 bytes through an 8-bit pointer plus a shared page number. A write start on a
 * page-select target changes the page for every device holding the same Ee1004Page, while their
 * pointers stay put.
 */
#include "HostPlatform/Hardware/Ee1004Device.h"

#include <algorithm>

namespace kbolt::hw {

Ee1004Device::Ee1004Device(std::shared_ptr<const Ee1004Page> page, std::span<const uint8_t> initial,
                           uint8_t fill)
    : page_(std::move(page)) {
  memory_.fill(fill);
  std::copy_n(initial.begin(), std::min<std::size_t>(initial.size(), kSize), memory_.begin());
}

bool Ee1004Device::Start(bool read) {
  // A read start leaves the pointer alone, so writing just the pointer and then starting a read
  // gives a random read.
  expecting_pointer_ = !read;
  return true;
}

bool Ee1004Device::WriteByte(uint8_t byte) {
  if (expecting_pointer_) {
    pointer_ = byte;
    expecting_pointer_ = false;
  } else {
    AtPointer() = byte;
    ++pointer_;
  }
  return true;
}

uint8_t Ee1004Device::ReadByte(bool ack_from_master) {
  (void)ack_from_master;
  // With page 1 and pointer 255 this reads offset 511; the increment then wraps the pointer to 0,
  // which is offset 256.
  const uint8_t byte = AtPointer();
  ++pointer_;
  return byte;
}

void Ee1004Device::Stop() {
  expecting_pointer_ = false;
}

bool Ee1004PageSelect::Start(bool read) {
  if (read) {
    // Only 0x36 answers the page query; 0x37 has no read.
    return selects_ == 0 && page_->page == 0;
  }
  page_->page = selects_;
  return true;
}

bool Ee1004PageSelect::WriteByte(uint8_t byte) {
  (void)byte;  // the bytes after a page-select address carry nothing
  return true;
}

uint8_t Ee1004PageSelect::ReadByte(bool ack_from_master) {
  (void)ack_from_master;
  return 0xFF;
}

}  // namespace kbolt::hw
