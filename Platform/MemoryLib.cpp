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

// One 64-bit access at any address: the packed type has no alignment to keep, and may alias
// whatever the bytes hold, so the compiler reads and writes the half in one instruction.
struct [[gnu::packed, gnu::may_alias]] UNALIGNED_UINT64 {
  UINT64 Value;
};

static UINT64 ReadUnaligned64(const VOID *Address) {
  return static_cast<const UNALIGNED_UINT64 *>(Address)->Value;
}

static VOID WriteUnaligned64(VOID *Address, UINT64 Value) {
  static_cast<UNALIGNED_UINT64 *>(Address)->Value = Value;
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
