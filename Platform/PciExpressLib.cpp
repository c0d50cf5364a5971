/*
 * Reaches PCI configuration registers by adding an offset to the stored base; before
 * SetPciExpressBase runs, accesses land at the bare offset.
 */
#include "Platform/PciExpressLib.h"

#include "DebugLib.h"
#include "Platform/IoLib.h"
#include "Platform/ModuleState.h"

MODULE_STATE static UINTN mPciExpressBase;

VOID SetPciExpressBase(UINTN Base) {
  mPciExpressBase = Base;
}

static UINTN WindowAddress(UINTN Address) {
  // Offsets span 28 bits, 256 MB: 0xFFFFFFF passes, 0x10000000 trips the check.
  ASSERT(((Address) & ~0xfffffff) == 0);
  return mPciExpressBase + Address;
}

UINT8 PciExpressRead8(UINTN Address) {
  return MmioRead8(WindowAddress(Address));
}

UINT16 PciExpressRead16(UINTN Address) {
  return MmioRead16(WindowAddress(Address));
}

UINT16 PciExpressWrite16(UINTN Address, UINT16 Value) {
  return MmioWrite16(WindowAddress(Address), Value);
}

UINT8 PciExpressOr8(UINTN Address, UINT8 OrData) {
  return MmioOr8(WindowAddress(Address), OrData);
}
