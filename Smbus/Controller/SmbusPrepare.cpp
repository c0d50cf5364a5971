#include "Smbus/Controller/SmbusPrepare.h"

#include "Platform/IoLib.h"
#include "Smbus/Controller/SmbusAccess.h"

VOID SmbusPrepareController(UINT8 Index) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    return;
  }
  // Both are made on every call, also when the bits already hold: another agent may have
  // turned decoding off since the last transaction. Only bits are set here, which the idle
  // check's status read needs; another agent that holds the controller loses nothing by it.
  MmioOr8(ConfigAddress + SMB_CFG_COMMAND, SMB_CFG_IO_ENABLE);
  MmioOr8(ConfigAddress + SMB_CFG_HOST_CONFIG, SMB_HCFG_HOST_ENABLE);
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
  // Writing back what was read clears exactly the bits left over from earlier work; IN_USE,
  // read as clear, is not among them, so the driver keeps its claim.
  SmbusRegWrite(Index, SMB_STATUS, Status);
  return EFI_SUCCESS;
}

VOID SmbusSetHostMode(UINT8 Index) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    return;
  }
  MmioAndThenOr8(ConfigAddress + SMB_CFG_HOST_CONFIG, SMB_HCFG_KEEP_MASK, 0);
}
