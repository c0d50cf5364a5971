// The start-up steps that set the HOB list pointer and the PCI Express base.
#include "KestrelBoltSettings.h"
#include "Platform/HobLib.h"
#include "Platform/PciExpressLib.h"
#include "Smbus/Smm/SmbusImageEntry.h"

EFI_STATUS InitHobListPointer(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  GetHobList();
  return EFI_SUCCESS;
}

EFI_STATUS InitPciExpressBase(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  SetPciExpressBase(PCI_EXPRESS_BASE);
  return EFI_SUCCESS;
}
