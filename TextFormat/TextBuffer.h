// A bounded text builder over caller-owned storage: every event line and every formatted
// message is put together here before it goes to the debug console.
#pragma once

#include "Base.h"

class TextBuffer {
 public:
  TextBuffer(CHAR8 *Storage, UINTN Capacity);

  VOID Char(CHAR8 Value);
  VOID Text(const CHAR8 *Value);
  VOID Text(const CHAR8 *Value, UINTN Length);
  VOID Unsigned(UINT64 Value);
  VOID Signed(INT64 Value);
  VOID Hex(UINT64 Value, UINTN MinDigits, BOOLEAN Upper);
  // A JSON string literal, quotes included.
  VOID JsonString(const CHAR8 *Value, UINTN Length);
  VOID JsonString(const CHAR8 *Value);

  const CHAR8 *Data() const { return Storage_; }
  UINTN Length() const { return Length_; }
  // True when something did not fit; the text then ends where the storage did.
  BOOLEAN Truncated() const { return Truncated_; }

 private:
  CHAR8 *Storage_;
  UINTN Capacity_;
  UINTN Length_ = 0;
  BOOLEAN Truncated_ = FALSE;
};

UINTN AsciiLength(const CHAR8 *Value);
