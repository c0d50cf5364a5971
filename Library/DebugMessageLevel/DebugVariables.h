// The two variables the debug level is read from, and the one way they are read.
#pragma once

#include "Uefi/UefiBaseType.h"

// A UTF-16 variable name held as CHAR16, built at compile time from a u"" literal so that no
// character type is read through another.
template <UINTN N>
struct VARIABLE_NAME {
  CHAR16 Text[N];
  constexpr explicit VARIABLE_NAME(const char16_t (&Source)[N]) : Text{} {
    for (UINTN Index = 0; Index < N; Index++) {
      Text[Index] = static_cast<CHAR16>(Source[Index]);
    }
  }
};

inline constexpr VARIABLE_NAME DEBUG_MESSAGE_CONFIG_NAME(u"DebugMessageConfig");
inline constexpr VARIABLE_NAME EFIDEBUG_VARIABLE_NAME(u"EFIDebug");

inline constexpr UINT32 EFIDEBUG_LEVEL_BITS = 0x7F800000;

struct DEBUG_VARIABLE_READ {
  // FALSE when neither the SMM variable service nor the runtime GetVariable can be used (the
  // latter only while the image entry runs).
  BOOLEAN StoreReached;
  // The read's status; when the store was not reached, the SMM lookup's.
  EFI_STATUS Status;
};

// Reads at most Size bytes of the variable into Buffer, through the SMM variable service
// when it is found, else, while the image entry runs, through the runtime services. Buffer
// is not cleared here.
DEBUG_VARIABLE_READ ReadDebugVariable(const CHAR16 *Name, const EFI_GUID &VendorGuid, UINTN Size,
                                      VOID *Buffer);
