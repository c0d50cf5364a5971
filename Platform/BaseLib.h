// Arithmetic, processor and non-local jump services.
#pragma once

#include "Base.h"

UINT64 MultU64x64(UINT64 Multiplicand, UINT64 Multiplier);
UINT64 DivU64x32(UINT64 Dividend, UINT32 Divisor);

VOID CpuPause();
// A breakpoint trap: an attached debugger stops here and can resume after it.
VOID CpuBreakpoint();
UINT64 AsmReadTsc();

// Room for the callee-saved state of either build's calling convention.
struct alignas(8) BASE_LIBRARY_JUMP_BUFFER {
  UINT64 Storage[32];
};

// Records the context; returns 0 now and the jump's value when LongJump comes back to it.
// A null buffer is reported and nothing is recorded; a misaligned one is reported.
extern "C" UINTN SetJump(BASE_LIBRARY_JUMP_BUFFER *JumpBuffer) __attribute__((returns_twice));
// SetJump's checks of its buffer, called from the backends' assembly before recording.
extern "C" VOID InternalAssertJumpBuffer(const BASE_LIBRARY_JUMP_BUFFER *JumpBuffer);
[[noreturn]] VOID LongJump(BASE_LIBRARY_JUMP_BUFFER *JumpBuffer, UINTN Value);
