// Loading the driver the way a platform's firmware finds it: KestrelBolt.fv handed to the
// DXE services, the driver file read back through OVMF's own firmware-volume protocol and
// checked against what the build made, then LoadImage from the file's device path.
#pragma once

#include "Uefi/UefiTables.h"

struct BUILT_DRIVER_FILES {
  const UINT8 *Volume;  // KestrelBolt.fv
  UINTN VolumeSize;
  const UINT8 *File;  // KestrelBolt.ffs
  UINTN FileSize;
  const UINT8 *Image;  // KestrelBolt.efi
  UINTN ImageSize;
};

struct DRIVER_VOLUME_RESULT {
  EFI_STATUS Status;     // of the firmware call that failed; EFI_SUCCESS when a check did
  const CHAR8 *Failure;  // what failed, or nullptr
};

// On success *DriverHandle is the loaded (not started) driver image.
DRIVER_VOLUME_RESULT LoadDriverFromVolume(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable,
                                          const BUILT_DRIVER_FILES &Built,
                                          EFI_HANDLE *DriverHandle);
