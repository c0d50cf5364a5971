// Files on the volume the test host was loaded from (the ESP): read whole, or opened to be
// read in pieces.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Uefi/UefiTables.h"

// A file path as CHAR16, built at compile time from a u"" literal.
template <UINTN N>
struct WIDE_PATH {
  CHAR16 Text[N];
  constexpr WIDE_PATH(const char16_t (&Literal)[N]) : Text{} {
    for (UINTN Index = 0; Index < N; Index++) {
      Text[Index] = static_cast<CHAR16>(Literal[Index]);
    }
  }
};

// Reads Path into boot-services pool; the caller owns *Data (Size bytes, plus a NUL so
// that text files are C strings).
EFI_STATUS ReadVolumeFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          const CHAR16 *Path, UINT8 **Data, UINTN *Size);

// Opens Path for reading; the caller closes *File.
EFI_STATUS OpenVolumeFile(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices,
                          const CHAR16 *Path, EFI_FILE_PROTOCOL **File);
