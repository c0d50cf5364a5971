#include "DebugLib.h"
#include "PciConfigAddress.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"

MODULE_STATE REGISTER_ACCESS_PROTOCOL *mRegisterAccess;

EFI_STATUS LocateRegisterAccess() {
  if (mRegisterAccess != nullptr) {
    return EFI_SUCCESS;
  }
  if (gSmst == nullptr) {
    return EFI_SUCCESS;
  }
  const EFI_STATUS Status = gSmst->SmmLocateProtocol(&gRegisterAccessProtocolGuid, nullptr,
                                                     reinterpret_cast<VOID **>(&mRegisterAccess));
  ASSERT_EFI_ERROR(Status);
  if (Status != EFI_SUCCESS) {
    // A provider may leave anything behind when it fails; only a found interface counts.
    if (EFI_ERROR(Status)) {
      mRegisterAccess = nullptr;
    }
    return Status;
  }
  ASSERT_NOT_NULL(mRegisterAccess);
  if (mRegisterAccess == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

UINT64 GetPciConfigAddress(UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function,
                           UINT16 Register) {
  // Without the provider there is no address to ask for; callers take 0 as "none" and then
  // touch neither memory nor ports.
  if (mRegisterAccess == nullptr || mRegisterAccess->GetRegisterAddress == nullptr) {
    return 0;
  }
  REGISTER_ADDRESS_RECORD Record;
  Record.ConfigurationAddress = PciConfigAddress(Bus, Device, Function, Register);
  Record.Segment = Segment;
  Record.Attribute = REGISTER_ADDRESS_ATTRIBUTE;
  Record.Reserved = 0;
  return mRegisterAccess->GetRegisterAddress(&Record);
}

UINT64 GetSmbusConfigAddress(UINT8 Index) {
  // Instance 0 has a fixed place, whatever the topology table says about it.
  if (Index == 0) {
    return GetPciConfigAddress(0, 0, SMBUS_PCI_DEVICE, SMBUS_PCI_FUNCTION, 0);
  }
  if (Index >= CHIPSET_INSTANCE_COUNT ||
      mChipsetTopology.Present[Index] != CHIPSET_INSTANCE_PRESENT) {
    ASSERT_UNREACHABLE();
    return 0;
  }
  return GetPciConfigAddress(mChipsetTopology.Segment[Index], mChipsetTopology.Bus[Index],
                             SMBUS_PCI_DEVICE, SMBUS_PCI_FUNCTION, 0);
}

BOOLEAN RegisterAccessLocated() {
  return mRegisterAccess != nullptr ? TRUE : FALSE;
}
