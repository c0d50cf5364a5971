// The completion wait: polling the status register after a start.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr UINT32 SMB_POLL_LIMIT = 100000;
inline constexpr UINT64 SMB_POLL_STALL_US = 10;

BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status);
