// Port and memory-mapped I/O. Every memory-mapped access is one access of its width that
// the compiler may neither merge nor move; the read-modify-write forms are a read followed
// by a separate write.
#pragma once

#include "Base.h"

UINT8 IoRead8(UINTN Port);
UINT8 IoWrite8(UINTN Port, UINT8 Value);
UINT32 IoRead32(UINTN Port);

UINT8 MmioRead8(UINTN Address);
UINT16 MmioRead16(UINTN Address);
UINT32 MmioRead32(UINTN Address);
UINT8 MmioWrite8(UINTN Address, UINT8 Value);
UINT16 MmioWrite16(UINTN Address, UINT16 Value);
UINT8 MmioOr8(UINTN Address, UINT8 OrData);
UINT8 MmioAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData);
