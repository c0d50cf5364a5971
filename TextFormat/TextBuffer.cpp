/*
 * Builds bounded text one character at a time in storage that the caller provides and must keep
 * alive while the buffer is in use. The text, number, hex and JSON writers all end in Char, the
 * one place that checks capacity, advances the length and moves the terminator. Once the storage
 * is full, further characters are dropped and Truncated_ stays set.
 */
#include "TextFormat/TextBuffer.h"

TextBuffer::TextBuffer(CHAR8 *Storage, UINTN Capacity) : Storage_(Storage), Capacity_(Capacity) {
  // With a capacity of 0 there is no room even for the terminator, so the storage is never touched
  // and Char refuses everything.
  if (Capacity_ > 0) {
    Storage_[0] = '\0';
  }
}

VOID TextBuffer::Char(CHAR8 Value) {
  // One byte stays reserved for the terminator, so Data() is always a C string.
  if (Length_ + 1 >= Capacity_) {
    Truncated_ = TRUE;
    return;
  }
  Storage_[Length_++] = Value;
  Storage_[Length_] = '\0';
}

VOID TextBuffer::Text(const CHAR8 *Value) {
  Text(Value, AsciiLength(Value));
}

VOID TextBuffer::Text(const CHAR8 *Value, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    Char(Value[Index]);
  }
}

VOID TextBuffer::Unsigned(UINT64 Value) {
  CHAR8 Digits[20];
  UINTN Count = 0;
  do {
    Digits[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0 && Count < sizeof(Digits));
  while (Count > 0) {
    Char(Digits[--Count]);
  }
}

VOID TextBuffer::Signed(INT64 Value) {
  if (Value < 0) {
    Char('-');
    // Negating in unsigned arithmetic keeps INT64_MIN defined.
    Unsigned(0 - static_cast<UINT64>(Value));
  } else {
    Unsigned(static_cast<UINT64>(Value));
  }
}

VOID TextBuffer::Hex(UINT64 Value, UINTN MinDigits, BOOLEAN Upper) {
  const CHAR8 *Alphabet = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  CHAR8 Digits[16];
  UINTN Count = 0;
  do {
    Digits[Count++] = Alphabet[Value & 0xF];
    Value >>= 4;
  } while (Value != 0 && Count < sizeof(Digits));
  // MinDigits only adds leading zeros and never cuts: 0x1F with 4 gives 001F, and with 1 still 1F.
  for (UINTN Pad = Count; Pad < MinDigits && Pad < 64; Pad++) {
    Char('0');
  }
  while (Count > 0) {
    Char(Digits[--Count]);
  }
}

VOID TextBuffer::JsonString(const CHAR8 *Value) {
  JsonString(Value, AsciiLength(Value));
}

VOID TextBuffer::JsonString(const CHAR8 *Value, UINTN Length) {
  Char('"');
  for (UINTN Index = 0; Index < Length; Index++) {
    // The unsigned view keeps bytes from 0x80 up from comparing as negative where CHAR8 is signed.
    const UINT8 Byte = static_cast<UINT8>(Value[Index]);
    switch (Byte) {
      case '"':
        Text("\\\"");
        break;
      case '\\':
        Text("\\\\");
        break;
      case '\n':
        Text("\\n");
        break;
      case '\r':
        Text("\\r");
        break;
      case '\t':
        Text("\\t");
        break;
      default:
        // Driver text is ASCII; any other byte is shown by its value.
        if (Byte < 0x20 || Byte >= 0x7F) {
          Text("\\u00");
          Hex(Byte, 2, FALSE);
        } else {
          Char(static_cast<CHAR8>(Byte));
        }
    }
  }
  Char('"');
}

UINTN AsciiLength(const CHAR8 *Value) {
  // A null string counts as empty, so Text writes nothing for it and JsonString writes just the
  // two quotes.
  if (Value == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  // Strings reach here from records of another module: bound the walk.
  while (Length < 0x100000 && Value[Length] != '\0') {
    Length++;
  }
  return Length;
}
