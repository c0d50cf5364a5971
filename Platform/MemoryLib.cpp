#include "Platform/MemoryLib.h"

VOID *ZeroMem(VOID *Buffer, UINTN Length) {
  return SetMem(Buffer, Length, 0);
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  // Volatile stores keep the compiler from turning this loop back into a call of itself.
  volatile UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Length; Index++) {
    Bytes[Index] = Value;
  }
  return Buffer;
}

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  volatile UINT8 *To = static_cast<UINT8 *>(Destination);
  const volatile UINT8 *From = static_cast<const UINT8 *>(Source);
  if (Length == 0 || To == From) {
    return Destination;
  }
  if (To < From || To >= From + Length) {
    for (UINTN Index = 0; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    for (UINTN Index = Length; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

static UINT64 ReadUnaligned64(const VOID *Address) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Address);
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < 8; Index++) {
    Value |= static_cast<UINT64>(Bytes[Index]) << (8 * Index);
  }
  return Value;
}

static VOID WriteUnaligned64(VOID *Address, UINT64 Value) {
  UINT8 *Bytes = static_cast<UINT8 *>(Address);
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  const UINT8 *Left = reinterpret_cast<const UINT8 *>(Guid1);
  const UINT8 *Right = reinterpret_cast<const UINT8 *>(Guid2);
  return ReadUnaligned64(Left) == ReadUnaligned64(Right) &&
         ReadUnaligned64(Left + 8) == ReadUnaligned64(Right + 8);
}

EFI_GUID *CopyGuid(EFI_GUID *Destination, const EFI_GUID *Source) {
  UINT8 *To = reinterpret_cast<UINT8 *>(Destination);
  const UINT8 *From = reinterpret_cast<const UINT8 *>(Source);
  WriteUnaligned64(To, ReadUnaligned64(From));
  WriteUnaligned64(To + 8, ReadUnaligned64(From + 8));
  return Destination;
}
