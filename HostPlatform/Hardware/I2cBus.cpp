#include "HostPlatform/Hardware/I2cBus.h"

#include <utility>

namespace kbolt::hw {

AttachResult I2cBus::Attach(uint8_t address, std::unique_ptr<I2cTarget> target) {
  if (address >= kAddressCount) {
    return AttachResult::kAddressOutOfRange;
  }
  if (target == nullptr) {
    return AttachResult::kNoTarget;
  }
  if (targets_[address] != nullptr) {
    return AttachResult::kAddressInUse;
  }
  target->OnAttach(address);
  targets_[address] = std::move(target);
  return AttachResult::kOk;
}

I2cTarget *I2cBus::target(uint8_t address) const {
  return address < kAddressCount ? targets_[address].get() : nullptr;
}

bool I2cBus::Start(uint8_t address_byte) {
  I2cTarget *next = targets_[address_byte >> 1].get();
  // A repeated start that names another target ends the previous target's part.
  if (active_ != nullptr && active_ != next) {
    active_->Stop();
  }
  active_ = next;
  if (active_ == nullptr) {
    return false;
  }
  if (!active_->Start((address_byte & 1) != 0)) {
    // A target that refuses its address takes no further part in the transaction.
    active_->Stop();
    active_ = nullptr;
    return false;
  }
  return true;
}

bool I2cBus::WriteByte(uint8_t byte) {
  return active_ != nullptr && active_->WriteByte(byte);
}

uint8_t I2cBus::ReadByte(bool ack_from_master) {
  return active_ != nullptr ? active_->ReadByte(ack_from_master) : 0xFF;
}

void I2cBus::Stop() {
  if (active_ != nullptr) {
    active_->Stop();
    active_ = nullptr;
  }
}

}  // namespace kbolt::hw
