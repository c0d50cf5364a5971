// Preparing the controller before a transaction, and the idle check that takes it.
#pragma once

#include "Uefi/UefiBaseType.h"

// Sets the I/O enable bit of the SMBus function's command register and the host enable bit
// of SMB_CFG_HOST_CONFIG (each a read and a separate write, the other bits kept). Done on
// every call whose arguments hold, since another agent may have turned decoding off; it
// only sets bits, so it may come before the controller is taken. Checks and reports nothing; writes
// nothing for a controller without a configuration address.
VOID SmbusPrepareController(UINT8 Index);
// Reads SMB_STATUS once, which takes SMB_STS_IN_USE when it is free. EFI_TIMEOUT when
// SMB_STS_IN_USE is set (another agent owns the controller: nothing is written) or
// SMB_STS_BUSY is set (a transfer the driver did not start: it is neither killed nor are
// its bits cleared; only the claim just taken is released); otherwise EFI_SUCCESS, having
// written back the bits read but SMB_STS_ALERT to clear exactly those, and the controller
// is the driver's until the transaction's cleanup releases it.
EFI_STATUS SmbusCheckIdle(UINT8 Index);
// Clears SMB_HCFG_SMI_ENABLE and SMB_HCFG_I2C_ENABLE (a read and a separate write, the other
// bits kept), so the transaction runs as SMBus and its end raises no SMI. Only once the idle
// check has taken the controller: while another agent holds it, the bits are its own.
VOID SmbusSetHostMode(UINT8 Index);
