// Reads whole files from the volume the test host was loaded from (the ESP).
#pragma once

#include "Uefi/UefiTables.h"

// Reads Path into boot-services pool; the caller owns *Data (Size bytes, plus a NUL so
// that text files are C strings).
EFI_STATUS ReadVolumeFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          const CHAR16 *Path, UINT8 **Data, UINTN *Size);
