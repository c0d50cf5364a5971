// Waiting for the end of a transfer: the completion wait after a start, the short waits for
// one status bit, and the kill that ends a transfer the driver gives up.
#pragma once

#include "SmbusExecuteContract.h"
#include "Uefi/UefiBaseType.h"

// Reads SMB_STATUS until a bit of SMB_STS_FINISHED_MASK (done, device error, bus error,
// byte done) is set, pausing SMB_POLL_STALL_US after each miss. TRUE when one was seen,
// FALSE after SMB_POLL_LIMIT reads without. *Status receives every value read, so the last one on
// return; a NULL Status is allowed (the service record hands this routine to others) and
// gets the same bounded wait.
BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status);

// Reads SMB_STATUS until (status & Mask) == Wanted, at most Polls times, pausing
// SMB_POLL_STALL_US after each miss; FALSE when no read matched.
BOOLEAN SmbusWaitStatus(UINT8 Index, UINT8 Mask, UINT8 Wanted, UINT32 Polls);

// Ends a transfer of the driver's own that did not end by itself, holding the claim
// throughout: SMB_CTL_KILL, a bounded wait for SMB_STS_BUSY to clear, then KILL cleared (a
// START is refused while it stays set). SMB_STS_FAILED, which the kill sets, is one of the
// SMB_STS_TRANSFER_BITS that the cleanup's last write clears. Without the kill the transfer
// would keep the controller busy, and every later call would be refused.
VOID SmbusKillTransfer(UINT8 Index);
