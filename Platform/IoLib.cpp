/*
 * Passes port and memory-mapped accesses to the backend the build links, with alignment checks on
 * the wider ones except where any address will do. Writes return the value sent, not one read back
 * from the device.
 */
#include "Platform/IoLib.h"

#include "DebugLib.h"
#include "Platform/Backend.h"

UINT8 IoRead8(UINTN Port) {
  // Port numbers have 16 bits; higher ones are dropped, so 0x10070 reads port 0x70.
  return PlatformPortRead8(static_cast<UINT16>(Port));
}

UINT8 IoWrite8(UINTN Port, UINT8 Value) {
  PlatformPortWrite8(static_cast<UINT16>(Port), Value);
  return Value;
}

UINT32 IoRead32(UINTN Port) {
  ASSERT((Port & 3) == 0);
  return PlatformPortRead32(static_cast<UINT16>(Port));
}

UINT8 MmioRead8(UINTN Address) {
  return PlatformMmioRead8(Address);
}

UINT16 MmioRead16(UINTN Address) {
  ASSERT((Address & 1) == 0);
  return PlatformMmioRead16(Address);
}

UINT32 MmioRead32(UINTN Address) {
  ASSERT((Address & 3) == 0);
  return PlatformMmioRead32(Address);
}

UINT8 MmioWrite8(UINTN Address, UINT8 Value) {
  PlatformMmioWrite8(Address, Value);
  return Value;
}

UINT16 MmioWrite16(UINTN Address, UINT16 Value) {
  ASSERT((Address & 1) == 0);
  PlatformMmioWrite16(Address, Value);
  return Value;
}

UINT8 MmioOr8(UINTN Address, UINT8 OrData) {
  return MmioWrite8(Address, static_cast<UINT8>(MmioRead8(Address) | OrData));
}

UINT8 MmioAndThenOr8(UINTN Address, UINT8 AndData, UINT8 OrData) {
  // OrData wins over AndData: 0x5A with AndData 0xF0 and OrData 0x03 writes 0x53.
  return MmioWrite8(Address, static_cast<UINT8>((MmioRead8(Address) & AndData) | OrData));
}
