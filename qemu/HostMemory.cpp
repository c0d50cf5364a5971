#include "Uefi/UefiBaseType.h"

// The compiler may emit calls to these for copies and clears of its own, and the host has no
// C library to provide them. Volatile accesses keep the loops from being turned back into
// calls of themselves.
extern "C" {

void *memmove(void *Destination, const void *Source, UINTN Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const volatile UINT8 *From = static_cast<const UINT8 *>(Source);
  // A target above its source is copied from the far end, so an overlap is read before it
  // is overwritten.
  const bool FromTheEnd = To > From;
  for (UINTN Done = 0; Done < Length; Done++) {
    const UINTN Index = FromTheEnd ? Length - 1 - Done : Done;
    To[Index] = From[Index];
  }
  return Destination;
}

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  return memmove(Destination, Source, Length);
}

void *memset(void *Buffer, int Value, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value);
  }
  return Buffer;
}

int memcmp(const void *Left, const void *Right, UINTN Length) {
  const volatile UINT8 *A = static_cast<const UINT8 *>(Left);
  const volatile UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] < B[Index] ? -1 : 1;
    }
  }
  return 0;
}

// The linker wants this symbol when any object mentions floating point.
int _fltused = 0;
}
