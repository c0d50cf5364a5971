// The completion wait: polling the status register after a start.
#pragma once

#include "Uefi/UefiBaseType.h"

// Polls of SMB_STATUS before the wait gives up, SMB_POLL_STALL_US apart: about one second
// of pauses, far beyond the longest transfer (a 32-byte block with PEC at 100 kHz takes
// under 4 ms).
inline constexpr UINT32 SMB_POLL_LIMIT = 100000;
inline constexpr UINT64 SMB_POLL_STALL_US = 10;

// Reads SMB_STATUS until a bit of SMB_STS_FINISHED_MASK (done, device error, bus error,
// byte done) is set, pausing SMB_POLL_STALL_US after each miss. TRUE when one was seen,
// FALSE after SMB_POLL_LIMIT reads without. *Status receives every value read, so the last one on
// return; a NULL Status is allowed (the service record hands this routine to others) and
// gets the same bounded wait.
BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status);
