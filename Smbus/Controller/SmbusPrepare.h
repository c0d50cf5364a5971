// Preparing the controller before a transaction, and the idle check.
#pragma once

#include "Uefi/UefiBaseType.h"

// Sets the I/O enable bit of the SMBus function's command register and the host enable bit
// of SMB_CFG_HOST_CONFIG (the other bits kept, each a read and a separate write), then
// writes SMB_STS_CLEAR_ALL to SMB_STATUS. Done on every call, since another agent may have
// turned decoding off; checks and reports nothing. Writes nothing for a controller without
// a configuration address.
VOID SmbusPrepareController(UINT8 Index);
// Reads SMB_STATUS once. EFI_TIMEOUT when SMB_STS_IN_USE is set (another agent owns the
// controller: nothing is written) or SMB_STS_BUSY is set (all status bits are then
// cleared); otherwise EFI_SUCCESS, having written back the bits read to clear exactly those.
EFI_STATUS SmbusCheckIdle(UINT8 Index);
