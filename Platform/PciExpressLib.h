// PCI configuration through the memory-mapped window at the PCI Express base.
#pragma once

#include "Base.h"
#include "PciConfigAddress.h"

constexpr UINTN PCI_EXPRESS_LIB_ADDRESS(UINT32 Bus, UINT32 Device, UINT32 Function,
                                        UINT32 Register) {
  return PciConfigAddress(Bus, Device, Function, Register);
}

VOID SetPciExpressBase(UINTN Base);

UINT8 PciExpressRead8(UINTN Address);
UINT16 PciExpressRead16(UINTN Address);
UINT16 PciExpressWrite16(UINTN Address, UINT16 Value);
UINT8 PciExpressOr8(UINTN Address, UINT8 OrData);
