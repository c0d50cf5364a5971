#include "Smbus/Controller/SmbusAccess.h"

#include "Platform/IoLib.h"

// Reads of a controller that cannot be reached answer like a floating bus.
static constexpr UINT8 SMB_UNREACHABLE_VALUE = 0xFF;

// Nothing is cached: the base register is fetched again for every access, so a new base
// takes effect at the next one. Without a configuration address nothing is touched.
static UINT16 SmbusRegisterPort(UINT8 Index, UINT8 Offset, BOOLEAN *Reachable) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    *Reachable = FALSE;
    return 0;
  }
  *Reachable = TRUE;
  const UINT32 BaseRegister = MmioRead32(ConfigAddress + SMB_CFG_IO_BASE);
  return static_cast<UINT16>((BaseRegister & SMB_IO_BASE_MASK) + Offset);
}

UINT8 SmbusRegRead(UINT8 Index, UINT8 Offset) {
  BOOLEAN Reachable;
  const UINT16 Port = SmbusRegisterPort(Index, Offset, &Reachable);
  if (!Reachable) {
    return SMB_UNREACHABLE_VALUE;
  }
  return IoRead8(Port);
}

UINT8 SmbusRegWrite(UINT8 Index, UINT8 Offset, UINT8 Value) {
  BOOLEAN Reachable;
  const UINT16 Port = SmbusRegisterPort(Index, Offset, &Reachable);
  if (Reachable) {
    IoWrite8(Port, Value);
  }
  return Value;
}
