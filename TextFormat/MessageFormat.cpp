/*
 * Expands a printf-style format into a TextBuffer, reading arguments as 64-bit slots.
 * FormatDebugMessage copies plain characters straight through and, at each percent sign, gathers
 * flags and width into a fresh DIRECTIVE before the type letter picks a conversion. Numbers,
 * characters, statuses and GUIDs are first built in a scratch buffer so that Field knows their
 * length when it pads them; strings are measured in place and go directly to the output. One
 * ArgumentSlots serves the whole message, so slots must be taken in format order.
 */
#include "TextFormat/MessageFormat.h"

#include "TextFormat/StatusNames.h"
#include "Uefi/UefiBaseType.h"

namespace {

// Strings are read through another module's pointers: the bound keeps a missing
// terminator from taking the formatter through the whole address space.
constexpr UINTN STRING_LIMIT = 4096;
// Caps the padding one directive can produce, whether its width is written in the format or taken
// from a slot.
constexpr UINTN WIDTH_LIMIT = 256;

// Hands out the argument slots in order, and nothing past the limit: a format that asks
// for more than the driver could have passed reads no further into its stack.
class ArgumentSlots {
 public:
  explicit ArgumentSlots(const UINT64 *Slots) : Slots_(Slots) {}
  UINT64 Next() {
    // A null list behaves like an exhausted one: every request yields 0, which the string and GUID
    // directives then show as their null placeholders.
    if (Slots_ == nullptr || Used_ >= MESSAGE_ARGUMENT_LIMIT) {
      return 0;
    }
    return Slots_[Used_++];
  }

 private:
  const UINT64 *Slots_;
  UINTN Used_ = 0;
};

struct DIRECTIVE {
  BOOLEAN Left = FALSE;
  BOOLEAN Zero = FALSE;
  BOOLEAN Commas = FALSE;
  BOOLEAN Plus = FALSE;
  BOOLEAN Space = FALSE;
  BOOLEAN Long = FALSE;
  UINTN Width = 0;
};

VOID Pad(TextBuffer &Out, UINTN Count, CHAR8 Fill) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Out.Char(Fill);
  }
}

// Writes Text with the field width applied; zero padding (numbers only) goes after a sign.
VOID Field(TextBuffer &Out, const CHAR8 *Text, UINTN Length, const DIRECTIVE &Directive,
           BOOLEAN Numeric) {
  // Text longer than the width gets a gap of 0 and is written whole; the test also keeps the
  // unsigned subtraction from wrapping.
  const UINTN Gap = Directive.Width > Length ? Directive.Width - Length : 0;
  // Left alignment is tested first, so it overrides the zero flag: zeros after a number would
  // change its value.
  if (Directive.Left) {
    Out.Text(Text, Length);
    Pad(Out, Gap, ' ');
    return;
  }
  if (Directive.Zero && Numeric) {
    // Sign is the number of leading sign characters, 0 or 1. With width 6, -42 has a gap of 3 and
    // comes out as -00042.
    const UINTN Sign = Length > 0 && (Text[0] == '-' || Text[0] == '+' || Text[0] == ' ');
    Out.Text(Text, Sign);
    Pad(Out, Gap, '0');
    Out.Text(Text + Sign, Length - Sign);
    return;
  }
  Pad(Out, Gap, ' ');
  Out.Text(Text, Length);
}

VOID Decimal(TextBuffer &Piece, UINT64 Value, BOOLEAN Commas) {
  CHAR8 Digits[32];
  UINTN Count = 0;
  do {
    // Digits are stored lowest first and Count includes the commas, so a comma falls due at 3, 7,
    // 11 and so on: 1234567 is stored as 765,432,1 and reversed below to 1,234,567.
    if (Commas && Count % 4 == 3) {
      Digits[Count++] = ',';
    }
    Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    Piece.Char(Digits[--Count]);
  }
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
    // The hyphen after the second byte completes the usual 8-4-4-4-12 grouping.
    if (Index == 2) {
      Out.Char('-');
    }
    Out.Hex(Guid->Data4[Index], 2, FALSE);
  }
}

VOID AsciiField(TextBuffer &Out, const CHAR8 *Text, const DIRECTIVE &Directive) {
  if (Text == nullptr) {
    Text = "<null string>";
  }
  UINTN Length = 0;
  while (Length < STRING_LIMIT && Text[Length] != '\0') {
    Length++;
  }
  Field(Out, Text, Length, Directive, FALSE);
}

VOID WideField(TextBuffer &Out, const CHAR16 *Wide, const DIRECTIVE &Directive) {
  if (Wide == nullptr) {
    AsciiField(Out, nullptr, Directive);
    return;
  }
  UINTN Length = 0;
  while (Length < STRING_LIMIT && Wide[Length] != 0) {
    Length++;
  }
  const UINTN Gap = Directive.Width > Length ? Directive.Width - Length : 0;
  if (!Directive.Left) {
    Pad(Out, Gap, ' ');
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    // Each UTF-16 unit yields one character, so Length is also the printed width; a surrogate pair
    // shows as two question marks.
    Out.Char(Wide[Index] < 0x80 ? static_cast<CHAR8>(Wide[Index]) : '?');
  }
  if (Directive.Left) {
    Pad(Out, Gap, ' ');
  }
}

}  // namespace

VOID FormatDebugMessage(TextBuffer &Out, const CHAR8 *Format, const UINT64 *Arguments) {
  if (Format == nullptr) {
    Out.Text("<null format>");
    return;
  }
  ArgumentSlots Slots(Arguments);
  UINTN FormatLength = 0;
  while (FormatLength < STRING_LIMIT && Format[FormatLength] != '\0') {
    FormatLength++;
  }
  for (UINTN Index = 0; Index < FormatLength; Index++) {
    if (Format[Index] != '%') {
      Out.Char(Format[Index]);
      continue;
    }
    const UINTN Start = Index;
    DIRECTIVE Directive;
    Index++;
    for (; Index < FormatLength; Index++) {
      const CHAR8 C = Format[Index];
      if (C == '-') {
        Directive.Left = TRUE;
      } else if (C == '0' && Directive.Width == 0) {
        // A 0 is the flag only while no width has begun: %08d sets Zero and width 8, while %10d is
        // plain width 10.
        Directive.Zero = TRUE;
      } else if (C == ',') {
        Directive.Commas = TRUE;
      } else if (C == '+') {
        Directive.Plus = TRUE;
      } else if (C == ' ') {
        Directive.Space = TRUE;
      } else if (C == '#') {
        // Accepted and ignored: the driver's messages use no alternate forms.
      } else if (C >= '0' && C <= '9') {
        Directive.Width = Directive.Width * 10 + static_cast<UINTN>(C - '0');
        // Clamping after each digit keeps a long run of digits from overflowing Width.
        if (Directive.Width > WIDTH_LIMIT) {
          Directive.Width = WIDTH_LIMIT;
        }
      } else if (C == '*') {
        // The width's slot comes before the value's: %*d with slots 8 and 42 right-aligns 42 in 8
        // columns.
        const UINT64 Width = Slots.Next();
        Directive.Width = Width > WIDTH_LIMIT ? WIDTH_LIMIT : static_cast<UINTN>(Width);
      } else if (C == 'l' || C == 'L') {
        Directive.Long = TRUE;
      } else {
        break;
      }
    }
    if (Index >= FormatLength) {
      // A directive cut off by the end of the format is shown as written.
      Out.Text(Format + Start, FormatLength - Start);
      break;
    }
    CHAR8 Storage[80];
    TextBuffer Piece(Storage, sizeof(Storage));
    const CHAR8 Type = Format[Index];
    switch (Type) {
      case '%':
        Out.Char('%');
        // Continue goes on to the next format character and bypasses the Field call after the
        // switch, which zero-pads and so is for numbers only.
        continue;
      case 'd':
      case 'i': {
        const UINT64 Slot = Slots.Next();
        // Without Long the low half is sign-extended: slot 0x00000000FFFFFFFF gives -1, but
        // 4294967295 with Long.
        const INT64 Value = Directive.Long ? static_cast<INT64>(Slot) : static_cast<INT32>(Slot);
        if (Value < 0) {
          Piece.Char('-');
        } else if (Directive.Plus) {
          Piece.Char('+');
        } else if (Directive.Space) {
          Piece.Char(' ');
        }
        Decimal(Piece, Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value),
                Directive.Commas);
        break;
      }
      case 'u': {
        const UINT64 Slot = Slots.Next();
        Decimal(Piece, Directive.Long ? Slot : static_cast<UINT32>(Slot), Directive.Commas);
        break;
      }
      case 'x':
      case 'X': {
        const UINT64 Slot = Slots.Next();
        Piece.Hex(Directive.Long ? Slot : static_cast<UINT32>(Slot), 0, Type == 'X');
        break;
      }
      case 'p':
        Piece.Hex(Slots.Next(), 16, TRUE);
        break;
      case 'c':
        Piece.Char(static_cast<CHAR8>(Slots.Next()));
        Field(Out, Piece.Data(), Piece.Length(), Directive, FALSE);
        continue;
      case 'r':
        AppendStatus(Piece, Slots.Next());
        Field(Out, Piece.Data(), Piece.Length(), Directive, FALSE);
        continue;
      case 'g':
        AppendGuid(Piece, reinterpret_cast<const EFI_GUID *>(Slots.Next()));
        Field(Out, Piece.Data(), Piece.Length(), Directive, FALSE);
        continue;
      case 'a':
        AsciiField(Out, reinterpret_cast<const CHAR8 *>(Slots.Next()), Directive);
        continue;
      case 's':
      case 'S':
        WideField(Out, reinterpret_cast<const CHAR16 *>(Slots.Next()), Directive);
        continue;
      default:
        Out.Char('%');
        Out.Char(Type);
        continue;
    }
    Field(Out, Piece.Data(), Piece.Length(), Directive, TRUE);
  }
}
