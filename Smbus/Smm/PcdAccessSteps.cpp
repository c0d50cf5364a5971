// The configuration-database (PCD) access step of the start-up, InitPcdAccess, and its
// release, ReleasePcdAccess. The driver reads no configuration value; the set-up only holds
// the protocol pointers and, outside SMM for a runtime image, the event that converts them
// at the virtual address change.
#include "Guid/EventGroup.h"
#include "Platform/ModuleState.h"
#include "Platform/ServiceTables.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Pcd.h"
#include "Protocol/SmmBase2.h"
#include "Smbus/Smm/SmbusImageEntry.h"

// ConvertPointer disposition: the pointer may be null, since the lookups may have failed.
static constexpr UINTN EFI_OPTIONAL_PTR = 0x00000001;

// One for each of PCD_PROTOCOL_GUIDS, in its order.
MODULE_STATE static VOID *mPcdProtocols[ARRAY_SIZE(PCD_PROTOCOL_GUIDS)];
MODULE_STATE static EFI_SMM_SYSTEM_TABLE2 *mPcdSmst;
MODULE_STATE static EFI_EVENT mPcdAddressChangeEvent;

static BOOLEAN ImageIsRuntimeCode(EFI_HANDLE ImageHandle) {
  if (gBS == nullptr || gBS->HandleProtocol == nullptr) {
    return FALSE;
  }
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  const EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                reinterpret_cast<VOID **>(&LoadedImage));
  return !EFI_ERROR(Status) && LoadedImage != nullptr &&
         LoadedImage->ImageCodeType == EfiRuntimeServicesCode;
}

static VOID EFIAPI ConvertPcdPointers(EFI_EVENT, VOID *) {
  if (gRT == nullptr || gRT->ConvertPointer == nullptr) {
    return;
  }
  for (VOID *&Protocol : mPcdProtocols) {
    gRT->ConvertPointer(EFI_OPTIONAL_PTR, &Protocol);
  }
}

EFI_STATUS InitPcdAccess(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Whether the lookups succeed is of no concern here: the pointers are only held.
  for (UINTN Index = 0; Index < ARRAY_SIZE(PCD_PROTOCOL_GUIDS); Index++) {
    LocateBootProtocol(&PCD_PROTOCOL_GUIDS[Index], &mPcdProtocols[Index]);
  }

  EFI_SMM_BASE2_PROTOCOL *SmmBase2 = nullptr;
  LocateBootProtocol(&gEfiSmmBase2ProtocolGuid, reinterpret_cast<VOID **>(&SmmBase2));
  BOOLEAN InSmram = FALSE;
  if (SmmBase2 != nullptr && SmmBase2->InSmm != nullptr) {
    SmmBase2->InSmm(SmmBase2, &InSmram);
  }
  if (InSmram == TRUE) {
    if (SmmBase2->GetSmstLocation == nullptr) {
      return EFI_UNSUPPORTED;
    }
    return SmmBase2->GetSmstLocation(SmmBase2, &mPcdSmst);
  }

  if (!ImageIsRuntimeCode(ImageHandle)) {
    return EFI_SUCCESS;
  }
  if (gBS->CreateEventEx == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, ConvertPcdPointers, nullptr,
                            &gEfiEventVirtualAddressChangeGuid, &mPcdAddressChangeEvent);
}

EFI_STATUS ReleasePcdAccess(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Only an event that was created is closed: a failed creation or a failed SMM table
  // fetch leaves none.
  if (mPcdSmst == nullptr && ImageIsRuntimeCode(ImageHandle) && mPcdAddressChangeEvent != nullptr &&
      gBS->CloseEvent != nullptr) {
    gBS->CloseEvent(mPcdAddressChangeEvent);
    mPcdAddressChangeEvent = nullptr;
  }
  return EFI_SUCCESS;
}
