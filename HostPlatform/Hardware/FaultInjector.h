// Faults armed on one controller. The controller consults this before its normal model
// and falls through to it when nothing is armed. Every fault is consumed deterministically;
// the unit of `count` depends on the kind:
//
//   kBusError, kDeviceError, kCrcError, kHang   one per transfer start (a write of START
//                                               that launches a transfer). When several
//                                               are armed, a start takes the first of
//                                               this order: bus error, device error, CRC
//                                               error, hang.
//   kBusy, kInUse                                one per call window (BeginCall() opens
//                                               the next window; the fault is visible for
//                                               that whole window). kInUse is another
//                                               agent holding the IN_USE semaphore; value =
//                                               the result it left in HST_D0.
//   kByteTimeout                                 one per byte-by-byte read (I2C read, or a
//                                               block read without the block buffer);
//                                               value = 0-based index of the byte that is
//                                               never signalled.
//   kBlockCount                                  one per block read or block process call;
//                                               value = the count the controller receives
//                                               in place of the device's own.
//
// Arming a kind again replaces its remaining count and value; count 0 disarms it.
#pragma once

#include <cstdint>
#include <optional>

namespace kbolt::hw {

enum class FaultKind : uint8_t {
  kBusError,
  kDeviceError,
  kCrcError,
  kBusy,
  kInUse,
  kHang,
  kByteTimeout,
  kBlockCount,
};
inline constexpr unsigned kFaultKindCount = 8;

// How an armed fault changes one transfer.
enum class StartFault : uint8_t { kNone, kBusError, kDeviceError, kCrcError, kHang };

class FaultInjector {
 public:
  void Arm(FaultKind kind, uint32_t count, uint32_t value = 0);
  void Clear();
  uint32_t remaining(FaultKind kind) const { return slots_[Index(kind)].count; }

  void BeginCall();
  bool busy_now() const { return busy_now_; }
  bool in_use_now() const { return in_use_now_; }
  uint8_t in_use_result() const { return in_use_result_; }

  // Called once per launched transfer; consumes at most one of the four start faults.
  StartFault TakeStartFault();
  // Index of the byte never signalled, consumed by one byte-by-byte read.
  std::optional<uint32_t> TakeByteTimeout() { return Take(FaultKind::kByteTimeout); }
  // Announced block count, consumed by one block read or block process call.
  std::optional<uint8_t> TakeBlockCount();

 private:
  struct Slot {
    uint32_t count = 0;
    uint32_t value = 0;
  };
  static constexpr unsigned Index(FaultKind kind) { return static_cast<unsigned>(kind); }
  std::optional<uint32_t> Take(FaultKind kind);

  Slot slots_[kFaultKindCount];
  bool busy_now_ = false;
  bool in_use_now_ = false;
  uint8_t in_use_result_ = 0;
};

}  // namespace kbolt::hw
