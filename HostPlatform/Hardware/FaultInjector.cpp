/*
 * Keeps one slot of remaining count and value per fault kind and spends the slots one count at a
 * time through Take. BeginCall latches the busy and in-use faults for the whole window that
 * follows, while the other kinds are spent at the moment they are asked for.
 */
#include "HostPlatform/Hardware/FaultInjector.h"

namespace kbolt::hw {

void FaultInjector::Arm(FaultKind kind, uint32_t count, uint32_t value) {
  slots_[Index(kind)] = Slot{count, value};
}

void FaultInjector::Clear() {
  for (Slot &slot : slots_) {
    slot = Slot{};
  }
  busy_now_ = false;
  in_use_now_ = false;
}

void FaultInjector::BeginCall() {
  // Taken here and not in the getter, so polling busy_now() many times in one window costs a
  // single count.
  busy_now_ = Take(FaultKind::kBusy).has_value();
  const std::optional<uint32_t> in_use = Take(FaultKind::kInUse);
  in_use_now_ = in_use.has_value();
  in_use_result_ = static_cast<uint8_t>(in_use.value_or(0));
}

std::optional<uint32_t> FaultInjector::Take(FaultKind kind) {
  Slot &slot = slots_[Index(kind)];
  if (slot.count == 0) {
    return std::nullopt;
  }
  --slot.count;
  return slot.value;
}

StartFault FaultInjector::TakeStartFault() {
  if (Take(FaultKind::kBusError)) {
    return StartFault::kBusError;
  }
  if (Take(FaultKind::kDeviceError)) {
    return StartFault::kDeviceError;
  }
  if (Take(FaultKind::kCrcError)) {
    return StartFault::kCrcError;
  }
  if (Take(FaultKind::kHang)) {
    return StartFault::kHang;
  }
  return StartFault::kNone;
}

std::optional<uint8_t> FaultInjector::TakeBlockCount() {
  if (auto value = Take(FaultKind::kBlockCount)) {
    return static_cast<uint8_t>(*value);
  }
  return std::nullopt;
}

}  // namespace kbolt::hw
