// What each build's backend provides: the only code that touches hardware. The host
// backend forwards to the host platform; the image backend executes the instructions.
#pragma once

#include "Base.h"

UINT8 PlatformPortRead8(UINT16 Port);
VOID PlatformPortWrite8(UINT16 Port, UINT8 Value);
UINT32 PlatformPortRead32(UINT16 Port);

UINT8 PlatformMmioRead8(UINTN Address);
UINT16 PlatformMmioRead16(UINTN Address);
UINT32 PlatformMmioRead32(UINTN Address);
VOID PlatformMmioWrite8(UINTN Address, UINT8 Value);
VOID PlatformMmioWrite16(UINTN Address, UINT16 Value);

UINT64 PlatformReadTsc();
VOID PlatformPause();
VOID PlatformBreakpoint();

struct BASE_LIBRARY_JUMP_BUFFER;
extern "C" [[noreturn]] VOID PlatformLongJump(BASE_LIBRARY_JUMP_BUFFER *JumpBuffer, UINTN Value);
