#include "Platform/HobLib.h"

#include "DebugLib.h"
#include "Guid/HobList.h"
#include "Platform/ConfigurationTable.h"
#include "Platform/HobListState.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"

MODULE_STATE VOID *mHobList;
MODULE_STATE BOOLEAN mHobListFetched;

// A list without a hand-off HOB to bound it is still walked no further than this.
static constexpr UINTN MAX_HOB_LIST_SIZE = 64 * 1024 * 1024;
static constexpr UINTN HOB_ALIGNMENT = 8;

VOID *GetHobList() {
  // Fetched once, and "none" is kept too: a missing list is reported once, not at every
  // lookup. The flag is set before the report, which asks for the debug level, which
  // before the SMM services are known looks for a HOB and so comes back here.
  if (mHobList == nullptr && !mHobListFetched) {
    mHobListFetched = TRUE;
    const EFI_STATUS Status = EfiGetSystemConfigurationTable(&gEfiHobListGuid, &mHobList);
    ASSERT_EFI_ERROR(Status);
    ASSERT_NOT_NULL(mHobList);
  }
  return mHobList;
}

VOID SetHobList(VOID *HobList) {
  mHobList = HobList;
  mHobListFetched = TRUE;
}

VOID *GetFirstGuidHob(const EFI_GUID *Guid) {
  UINT8 *Hob = static_cast<UINT8 *>(GetHobList());
  // HOBs start 8-byte aligned and are multiples of 8 bytes long; a list that breaks this
  // is not walked into, since its headers could not be read as what they claim to be.
  if (Hob == nullptr || (reinterpret_cast<UINTN>(Hob) & (HOB_ALIGNMENT - 1)) != 0) {
    return nullptr;
  }
  // The hand-off HOB that starts a well-formed list says where the list ends.
  UINT8 *End = Hob + MAX_HOB_LIST_SIZE;
  const auto *First = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Hob);
  if (First->HobType == EFI_HOB_TYPE_HANDOFF &&
      First->HobLength >= sizeof(EFI_HOB_HANDOFF_INFO_TABLE)) {
    const auto *Handoff = reinterpret_cast<const EFI_HOB_HANDOFF_INFO_TABLE *>(Hob);
    const UINTN ListEnd = static_cast<UINTN>(Handoff->EfiEndOfHobList);
    if (ListEnd > reinterpret_cast<UINTN>(Hob) &&
        ListEnd - reinterpret_cast<UINTN>(Hob) < MAX_HOB_LIST_SIZE) {
      End = Hob + (ListEnd - reinterpret_cast<UINTN>(Hob));
    }
  }
  // A HOB of length 0, one reaching past the list's end, or one whose length is not a
  // multiple of 8 stops the walk: stepping by it would loop for ever, read memory that is
  // not the list, or land on a misaligned header. A GUID HOB too short to hold its name is
  // skipped, and the walk goes on after it.
  while (Hob + sizeof(EFI_HOB_GENERIC_HEADER) <= End) {
    const auto *Header = reinterpret_cast<const EFI_HOB_GENERIC_HEADER *>(Hob);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return nullptr;
    }
    const UINTN Length = Header->HobLength;
    if (Length < sizeof(EFI_HOB_GENERIC_HEADER) || Length > static_cast<UINTN>(End - Hob) ||
        (Length & (HOB_ALIGNMENT - 1)) != 0) {
      return nullptr;
    }
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Length >= sizeof(EFI_HOB_GUID_TYPE) &&
        CompareGuid(Guid, &reinterpret_cast<const EFI_HOB_GUID_TYPE *>(Hob)->Name)) {
      return Hob;
    }
    Hob += Length;
  }
  return nullptr;
}
