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
  SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL);
}

EFI_STATUS SmbusCheckIdle(UINT8 Index) {
  const UINT8 Status = SmbusRegRead(Index, SMB_STATUS);
  // Another agent owns the controller: its status bits are not ours to clear.
  if ((Status & SMB_STS_IN_USE) != 0) {
    return EFI_TIMEOUT;
  }
  if ((Status & SMB_STS_BUSY) != 0) {
    SmbusRegWrite(Index, SMB_STATUS, SMB_STS_CLEAR_ALL);
    return EFI_TIMEOUT;
  }
  // Writing back what was read clears exactly the bits left over from earlier work.
  SmbusRegWrite(Index, SMB_STATUS, Status);
  return EFI_SUCCESS;
}
