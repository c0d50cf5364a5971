/*
 * Expands a printf-style format into the output buffer, drawing values from an array of 64-bit
 * slots. Numbers, statuses and GUIDs are first formatted into a small local buffer, so their
 * length is known when Field applies the width. Strings and literal text skip that buffer and may
 * be longer than it.
 */
#include "qemu/MessageFormat.h"

#include "Uefi/UefiBaseType.h"
#include "qemu/StatusNames.h"

namespace {

// Hands out the argument slots in order, and nothing past the limit: a format that asks
// for more than the driver could have passed reads no further into its stack.
class ArgumentSlots {
 public:
  explicit ArgumentSlots(const UINT64 *Slots) : Slots_(Slots) {}
  // A null slot array, or one used up to the limit, yields 0, which the pointer directives then
  // show as a null string or GUID.
  UINT64 Next() {
    if (Slots_ == nullptr || Used_ >= MESSAGE_ARGUMENT_LIMIT) {
      return 0;
    }
    return Slots_[Used_++];
  }

 private:
  const UINT64 *Slots_;
  UINTN Used_ = 0;
};

VOID Pad(TextBuffer &Out, UINTN Count, CHAR8 Fill) {
  for (UINTN Index = 0; Index < Count && Index < 256; Index++) {
    Out.Char(Fill);
  }
}

// Writes Text with the field width applied; zero padding goes after a sign.
VOID Field(TextBuffer &Out, const CHAR8 *Text, UINTN Length, UINTN Width, BOOLEAN Left,
           BOOLEAN Zero) {
  // Text longer than the width is written whole; width pads and does not cut.
  const UINTN Gap = Width > Length ? Width - Length : 0;
  if (Left) {
    Out.Text(Text, Length);
    Pad(Out, Gap, ' ');
    return;
  }
  // "-5" with width 4 has a gap of 2 and becomes "-005"; padding in front of the sign would give
  // "00-5".
  if (Zero && Length > 0 && Text[0] == '-') {
    Out.Char('-');
    Pad(Out, Gap, '0');
    Out.Text(Text + 1, Length - 1);
    return;
  }
  Pad(Out, Gap, Zero ? '0' : ' ');
  Out.Text(Text, Length);
}

VOID AppendGuid(TextBuffer &Out, const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    Out.Text("<null guid>");
    return;
  }
  Out.Hex(Guid->Data1, 8, FALSE);
  Out.Char('-');
  Out.Hex(Guid->Data2, 4, FALSE);
  Out.Char('-');
  Out.Hex(Guid->Data3, 4, FALSE);
  Out.Char('-');
  for (UINTN Index = 0; Index < 8; Index++) {
    // The dash splits Data4 after its first two bytes, giving the usual 8-4-4-4-12 grouping.
    if (Index == 2) {
      Out.Char('-');
    }
    Out.Hex(Guid->Data4[Index], 2, FALSE);
  }
}

}  // namespace

VOID FormatDebugMessage(TextBuffer &Out, const CHAR8 *Format, const UINT64 *Arguments) {
  if (Format == nullptr) {
    Out.Text("<null format>");
    return;
  }
  ArgumentSlots Slots(Arguments);
  const UINTN FormatLength = AsciiLength(Format);
  for (UINTN Index = 0; Index < FormatLength; Index++) {
    if (Format[Index] != '%') {
      Out.Char(Format[Index]);
      continue;
    }
    BOOLEAN Left = FALSE;
    BOOLEAN Zero = FALSE;
    BOOLEAN Long = FALSE;
    UINTN Width = 0;
    Index++;
    for (; Index < FormatLength; Index++) {
      const CHAR8 C = Format[Index];
      if (C == '-') {
        Left = TRUE;
      } else if (C == '0' && Width == 0) {
        Zero = TRUE;
      } else if (C >= '0' && C <= '9') {
        Width = Width * 10 + static_cast<UINTN>(C - '0');
        // Capping after each digit keeps a long run of digits from overflowing, and matches the
        // limit in Pad.
        if (Width > 256) {
          Width = 256;
        }
      } else if (C == '*') {
        // The width's slot comes before the value's, so it must be taken here, in format order.
        Width = static_cast<UINTN>(Slots.Next() & 0xFF);
      } else if (C == 'l' || C == 'L') {
        Long = TRUE;
      } else if (C == '+' || C == ' ' || C == ',' || C == '#') {
        // Accepted and ignored: the driver's messages use none of them.
      } else {
        break;
      }
    }
    // The format ended inside a directive, so nothing is shown for it: "50%" prints as "50".
    if (Index >= FormatLength) {
      break;
    }
    CHAR8 Storage[64];
    TextBuffer Piece(Storage, sizeof(Storage));
    const CHAR8 Type = Format[Index];
    switch (Type) {
      case '%':
        Out.Char('%');
        // Continues the outer loop, not the switch, and so bypasses the Field call at the bottom.
        continue;
      case 'd':
      case 'i': {
        const UINT64 Slot = Slots.Next();
        // A slot of 0xFFFFFFFF prints as -1 without l, and as 4294967295 with it.
        Piece.Signed(Long ? static_cast<INT64>(Slot) : static_cast<INT32>(Slot));
        break;
      }
      case 'u': {
        const UINT64 Slot = Slots.Next();
        Piece.Unsigned(Long ? Slot : static_cast<UINT32>(Slot));
        break;
      }
      case 'x':
      case 'X': {
        const UINT64 Slot = Slots.Next();
        Piece.Hex(Long ? Slot : static_cast<UINT32>(Slot), 0, Type == 'X');
        break;
      }
      case 'p':
        Piece.Hex(Slots.Next(), 16, TRUE);
        break;
      case 'c':
        Piece.Char(static_cast<CHAR8>(Slots.Next()));
        break;
      case 'r':
        AppendStatus(Piece, Slots.Next());
        break;
      case 'g':
        AppendGuid(Piece, reinterpret_cast<const EFI_GUID *>(Slots.Next()));
        break;
      case 'a': {
        const CHAR8 *Text = reinterpret_cast<const CHAR8 *>(Slots.Next());
        if (Text == nullptr) {
          Text = "<null string>";
        }
        // Written straight to Out because the string can exceed Piece's 64 bytes. Zero is passed
        // as FALSE, so strings are padded with spaces.
        Field(Out, Text, AsciiLength(Text), Width, Left, FALSE);
        continue;
      }
      case 's': {
        const CHAR16 *Wide = reinterpret_cast<const CHAR16 *>(Slots.Next());
        if (Wide == nullptr) {
          Out.Text("<null string>");
          continue;
        }
        // Stops after 0x10000 units if no terminator turns up; a unit outside ASCII shows as '?'.
        for (UINTN Char = 0; Char < 0x10000 && Wide[Char] != 0; Char++) {
          Out.Char(Wide[Char] < 0x80 ? static_cast<CHAR8>(Wide[Char]) : '?');
        }
        continue;
      }
      default:
        // An unknown directive is shown as written.
        Out.Char('%');
        Out.Char(Type);
        continue;
    }
    Field(Out, Piece.Data(), Piece.Length(), Width, Left, Zero);
  }
}
