#include "Platform/BaseLib.h"

#include "DebugLib.h"
#include "Platform/Backend.h"

UINT64 MultU64x64(UINT64 Multiplicand, UINT64 Multiplier) {
  // Unsigned arithmetic wraps: the low 64 bits of the product.
  return Multiplicand * Multiplier;
}

UINT64 DivU64x32(UINT64 Dividend, UINT32 Divisor) {
  ASSERT(Divisor != 0);
  if (Divisor == 0) {
    // The check only reports; a quotient of all ones keeps the caller away from a trap.
    return ~0ULL;
  }
  return Dividend / Divisor;
}

VOID CpuPause() {
  PlatformPause();
}

VOID CpuBreakpoint() {
  PlatformBreakpoint();
}

UINT64 AsmReadTsc() {
  return PlatformReadTsc();
}

static constexpr UINTN JUMP_BUFFER_ALIGNMENT = alignof(BASE_LIBRARY_JUMP_BUFFER);
static_assert(JUMP_BUFFER_ALIGNMENT == 8);

VOID InternalAssertJumpBuffer(const BASE_LIBRARY_JUMP_BUFFER *JumpBuffer) {
  ASSERT_NOT_NULL(JumpBuffer);
  const UINTN Address = reinterpret_cast<UINTN>(JumpBuffer);
  ASSERT((Address & (JUMP_BUFFER_ALIGNMENT - 1)) == 0);
}

VOID LongJump(BASE_LIBRARY_JUMP_BUFFER *JumpBuffer, UINTN Value) {
  ASSERT_NOT_NULL(JumpBuffer);
  ASSERT(Value != 0);
  PlatformLongJump(JumpBuffer, Value);
}
