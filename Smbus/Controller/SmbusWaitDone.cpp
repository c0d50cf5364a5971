#include "Smbus/Controller/SmbusWaitDone.h"

#include "Library/TscTimerLib/TscTimerLib.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "SmbusHostRegisters.h"

BOOLEAN SmbusWaitDone(UINT8 Index, UINT8 *Status) {
  // The service record hands this routine out; a caller that wants no status byte still
  // gets a bounded wait rather than a write through NULL.
  UINT8 Discarded;
  UINT8 &Last = Status != nullptr ? *Status : Discarded;
  for (UINT32 Poll = 0; Poll < SMB_POLL_LIMIT; Poll++) {
    Last = SmbusRegRead(Index, SMB_STATUS);
    if ((Last & SMB_STS_FINISHED_MASK) != 0) {
      return TRUE;
    }
    DelayMicroseconds(SMB_POLL_STALL_US);
  }
  return FALSE;
}

BOOLEAN SmbusWaitStatus(UINT8 Index, UINT8 Mask, UINT8 Wanted, UINT32 Polls) {
  for (UINT32 Poll = 0; Poll < Polls; Poll++) {
    if ((SmbusRegRead(Index, SMB_STATUS) & Mask) == Wanted) {
      return TRUE;
    }
    DelayMicroseconds(SMB_POLL_STALL_US);
  }
  return FALSE;
}

VOID SmbusKillTransfer(UINT8 Index) {
  SmbusRegWrite(Index, SMB_CONTROL, SMB_CTL_KILL);
  // Should the controller stay busy, KILL is cleared all the same: left set it would refuse
  // every later start, and the next call's idle check sees the busy controller.
  SmbusWaitStatus(Index, SMB_STS_BUSY, 0, SMB_KILL_POLL_LIMIT);
  SmbusRegWrite(Index, SMB_CONTROL, 0);
}
