#include "Smbus/Controller/SmbusWaitDone.h"

#include "Library/TscTimerLib/TscTimerLib.h"
#include "Smbus/Controller/SmbusAccess.h"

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
