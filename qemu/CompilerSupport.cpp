// The compiler may emit calls to these for struct copies and clears; a freestanding
// application has no C library to provide them.
#include "Base.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, UINTN Length) {
  // Volatile keeps the compiler from turning this loop into a call to memcpy, which would recurse
  // forever.
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  for (UINTN Index = 0; Index < Length; Index++) {
    To[Index] = From[Index];
  }
  return Destination;
}

void *memmove(void *Destination, const void *Source, UINTN Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const UINT8 *From = static_cast<const UINT8 *>(Source);
  // Copying upwards would overwrite source bytes not yet read when the destination starts inside
  // the source, so that case runs from the end.
  if (To < From) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    // Index stays one above the byte copied, because an unsigned counter cannot pass below zero to
    // end the loop.
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

void *memset(void *Buffer, int Value, UINTN Length) {
  volatile UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value);
  }
  return Buffer;
}

int memcmp(const void *Left, const void *Right, UINTN Length) {
  const UINT8 *A = static_cast<const UINT8 *>(Left);
  const UINT8 *B = static_cast<const UINT8 *>(Right);
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index]) {
      // Bytes compare as unsigned, so 0x80 sorts above 0x7F.
      return A[Index] < B[Index] ? -1 : 1;
    }
  }
  return 0;
}

int _fltused = 0;
}
