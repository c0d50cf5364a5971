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
    // A transfer runs whose master ignores the semaphore, or one abandoned by a master that
    // is gone: one read cannot tell them apart, and a KILL of the first would break another
    // master's transaction (a half-written EEPROM page), so it is left to run. The read above
    // took IN_USE, which was free: only that claim is given back, none of the transfer's bits.
    SmbusRegWrite(Index, SMB_STATUS, SMB_STS_IN_USE);
    return EFI_TIMEOUT;
  }
  // Writing back what was read clears exactly the bits left over from earlier work; IN_USE,
  // read as clear, is not among them, so the driver keeps its claim; SMB_STS_ALERT stays for
  // the handler of the alert.
  SmbusRegWrite(Index, SMB_STATUS, static_cast<UINT8>(Status & SMB_STS_TRANSFER_BITS));
  return EFI_SUCCESS;
}

VOID SmbusSetHostMode(UINT8 Index) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    return;
  }
  MmioAndThenOr8(ConfigAddress + SMB_CFG_HOST_CONFIG, SMB_HCFG_KEEP_MASK, 0);
}
