// PCI configuration through the memory-mapped window at the PCI Express base.
#pragma once

#include "Base.h"

constexpr UINTN PCI_EXPRESS_LIB_ADDRESS(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return (Bus << 20) | (Device << 15) | (Function << 12) | Register;
}

VOID SetPciExpressBase(UINTN Base);

UINT8 PciExpressRead8(UINTN Address);
UINT16 PciExpressRead16(UINTN Address);
UINT16 PciExpressWrite16(UINTN Address, UINT16 Value);
UINT8 PciExpressOr8(UINTN Address, UINT8 OrData);
