// Preparing the controller before a transaction, the idle check and the completion wait.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr UINT32 SMB_POLL_LIMIT = 100000;
inline constexpr UINT64 SMB_POLL_STALL_US = 10;

VOID SmbusPrepareController(UINT8 Index);
EFI_STATUS SmbusCheckIdle(UINT8 Index);
BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status);
