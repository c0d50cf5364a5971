// One SMBus segment: up to 128 targets by 7-bit address, and the single transaction the
// controller is running on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "HostPlatform/Hardware/I2cTarget.h"

namespace kbolt::hw {

enum class AttachResult : uint8_t { kOk, kAddressOutOfRange, kAddressInUse, kNoTarget };

class I2cBus {
 public:
  static constexpr unsigned kAddressCount = 128;

  AttachResult Attach(uint8_t address, std::unique_ptr<I2cTarget> target);
  // Makes a T of `args` and attaches it; returns it as a T, so that a test reaches the
  // backend face of the kind it attached, or null (nothing attached) when Attach refuses.
  template <typename T, typename... Args>
  T *Attach(uint8_t address, Args &&...args) {
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    T *typed = made.get();
    return Attach(address, std::move(made)) == AttachResult::kOk ? typed : nullptr;
  }
  // The target at `address`, or null.
  I2cTarget *target(uint8_t address) const;

  // Bus phases as the controller drives them. `address_byte` is 7-bit address << 1 | read.
  // No target at the address: nobody acknowledges.
  bool Start(uint8_t address_byte);
  bool WriteByte(uint8_t byte);
  // With no target addressed the data line floats high.
  uint8_t ReadByte(bool ack_from_master);
  void Stop();

 private:
  std::array<std::unique_ptr<I2cTarget>, kAddressCount> targets_{};
  I2cTarget *active_ = nullptr;
};

}  // namespace kbolt::hw
