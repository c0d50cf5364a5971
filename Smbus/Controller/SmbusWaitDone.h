// The completion wait: polling the status register after a start.
#pragma once

#include "SmbusExecuteContract.h"
#include "Uefi/UefiBaseType.h"

// Reads SMB_STATUS until a bit of SMB_STS_FINISHED_MASK (done, device error, bus error,
// byte done) is set, pausing SMB_POLL_STALL_US after each miss. TRUE when one was seen,
// FALSE after SMB_POLL_LIMIT reads without. *Status receives every value read, so the last one on
// return; a NULL Status is allowed (the service record hands this routine to others) and
// gets the same bounded wait.
BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status);
