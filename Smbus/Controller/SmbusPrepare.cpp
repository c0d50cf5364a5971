#include "Smbus/Controller/SmbusPrepare.h"

#include "Platform/IoLib.h"
#include "Smbus/Controller/SmbusAccess.h"

VOID SmbusPrepareController(UINT8 Index) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    return;
  }
  // Both changes are made on every call, also when the bits already hold: another agent
  // may have turned decoding off since the last transaction.
  MmioOr8(ConfigAddress + SMB_CFG_COMMAND, SMB_CFG_IO_ENABLE);
  MmioAndThenOr8(ConfigAddress + SMB_CFG_HOST_CONFIG, SMB_HCFG_KEEP_MASK, SMB_HCFG_HOST_ENABLE);
  // Another agent (an OS driver the SMI interrupted) may hold IN_USE with its result still
  // unread: releasing its claim here would let the idle check take the controller and
  // overwrite that result. The driver's own claim is released by the transaction's cleanup.
  SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL_BUT_IN_USE);
}

EFI_STATUS SmbusCheckIdle(UINT8 Index) {
  const UINT8 Status = SmbusRegRead(Index, SMB_STATUS);
  // Another agent owns the controller: its status bits are not ours to clear.
  if ((Status & SMB_STS_IN_USE) != 0) {
    return EFI_TIMEOUT;
  }
  if ((Status & SMB_STS_BUSY) != 0) {
    // The read above took IN_USE, which was free: this release is of the driver's own claim.
    SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL);
    return EFI_TIMEOUT;
  }
  // Writing back what was read clears exactly the bits left over from earlier work.
  SmbusRegWrite(Index, SMB_STATUS, Status);
  return EFI_SUCCESS;
}
