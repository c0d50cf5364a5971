// Formats a debug message the way a status-code listener prints it: the driver's format
// string and its arguments in consecutive 8-byte slots (the MS x64 variable-argument list).
//
// Directives: %% %c %a (ASCII) %s %S (UTF-16) %r (EFI_STATUS by name) %d %i %u %x %X %p,
// with flags '0' '-' ',' ' ' '+', a width or '*', and 'l'/'ll' for 64-bit numbers (without
// it %d %u %x take the low 32 bits of their slot, as the callee would read an int).
#pragma once

#include <cstdint>
#include <string>

namespace kbolt::fw {

class ArgumentSlots {
 public:
  explicit ArgumentSlots(const std::uint64_t *slots) : slots_(slots) {}
  std::uint64_t Next() { return slots_ == nullptr ? 0 : slots_[index_++]; }
  std::size_t consumed() const { return index_; }

 private:
  const std::uint64_t *slots_;
  std::size_t index_ = 0;
};

std::string FormatDebugMessage(const char *format, ArgumentSlots &arguments);

}  // namespace kbolt::fw
