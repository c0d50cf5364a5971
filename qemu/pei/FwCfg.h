// QEMU's firmware configuration device as PEI code reads it: the only way a plan reaches a
// PEIM, which has no file system. Selector port 0x510 (16 bits), data port 0x511 (bytes);
// the file directory (key 0x19) lists each file's size, key and name, big-endian.
#pragma once

#include "Base.h"

// The size of the named file and its key; FALSE when the device or the file is not there.
BOOLEAN FwCfgFindFile(const CHAR8 *Name, UINT32 *Size, UINT16 *Key);
// Selects the item: the reads that follow start at its first byte.
VOID FwCfgSelect(UINT16 Key);
// The next Size bytes of the selected item.
VOID FwCfgRead(VOID *Buffer, UINTN Size);
