// The DXE services table (PI specification, volume 2), found in the system table's
// configuration table. Only ProcessFirmwareVolume is used; the members before it keep
// their places.
#pragma once

#include "Uefi/UefiTables.h"

inline constexpr EFI_GUID gEfiDxeServicesTableGuid = {
    0x05ad34ba, 0x6f02, 0x4214, {0x95, 0x2e, 0x4d, 0xa0, 0x39, 0x8e, 0x2b, 0xb9}};

inline constexpr UINT64 DXE_SERVICES_SIGNATURE = 0x565245535F455844ULL;  // "DXE_SERV"

// Makes the volume at FirmwareVolumeHeader a handle with the firmware-volume protocols.
typedef EFI_STATUS(EFIAPI *EFI_PROCESS_FIRMWARE_VOLUME)(const VOID *FirmwareVolumeHeader,
                                                        UINTN Size, EFI_HANDLE *FirmwareVolume);

struct DXE_SERVICES {
  EFI_TABLE_HEADER Hdr;
  // AddMemorySpace ... GetMemorySpaceMap, AddIoSpace ... GetIoSpaceMap, Dispatch,
  // Schedule, Trust: 16 members.
  VOID *MembersBefore[16];
  EFI_PROCESS_FIRMWARE_VOLUME ProcessFirmwareVolume;
  VOID *SetMemorySpaceCapabilities;
};
static_assert(OFFSET_OF(DXE_SERVICES, ProcessFirmwareVolume) == 24 + 16 * sizeof(UINTN));
