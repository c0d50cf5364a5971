#include "Smbus/Controller/SmbusAccess.h"

#include "Platform/IoLib.h"

// Reads of a controller that cannot be reached answer like a floating bus.
static constexpr UINT8 SMB_UNREACHABLE_VALUE = 0xFF;

// The port base of the controller's window, or 0 when it has none to reach.
static UINT16 SmbusIoBase(UINT8 Index) {
  const UINT64 ConfigAddress = GetSmbusConfigAddress(Index);
  if (ConfigAddress == 0) {
    return 0;
  }
  const UINT32 BaseRegister = MmioRead32(ConfigAddress + SMB_CFG_IO_BASE);
  if (BaseRegister == SMB_IO_BASE_ABSENT) {
    return 0;
  }
  return static_cast<UINT16>(BaseRegister & SMB_IO_BASE_MASK);
}

BOOLEAN SmbusHasIoWindow(UINT8 Index) {
  return SmbusIoBase(Index) != 0 ? TRUE : FALSE;
}

// Nothing is cached: the base register is fetched again for every access, so a new base
// takes effect at the next one, and a base that has gone away stops the accesses at once.
UINT8 SmbusRegRead(UINT8 Index, UINT8 Offset) {
  const UINT16 Base = SmbusIoBase(Index);
  if (Base == 0) {
    return SMB_UNREACHABLE_VALUE;
  }
  return IoRead8(static_cast<UINT16>(Base + Offset));
}

UINT8 SmbusRegWrite(UINT8 Index, UINT8 Offset, UINT8 Value) {
  const UINT16 Base = SmbusIoBase(Index);
  if (Base != 0) {
    IoWrite8(static_cast<UINT16>(Base + Offset), Value);
  }
  return Value;
}
