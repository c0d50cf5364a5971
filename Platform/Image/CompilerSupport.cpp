// The compiler may emit calls to these for copies and clears of its own; a freestanding
// image has no C library to provide them, so they are the firmware services' routines,
// whose volatile loops the compiler cannot turn back into calls of these.
#include "Platform/MemoryLib.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  return CopyMem(Destination, Source, Length);
}

void *memmove(void *Destination, const void *Source, UINTN Length) {
  return CopyMem(Destination, Source, Length);
}

void *memset(void *Buffer, int Value, UINTN Length) {
  return SetMem(Buffer, Length, static_cast<UINT8>(Value));
}

int memcmp(const void *Left, const void *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      return A[Index] < B[Index] ? -1 : 1;
    }
  }
  return 0;
}

// The image has floating-point-free code; the linker still wants this symbol to exist
// when any object mentions it.
int _fltused = 0;
}
