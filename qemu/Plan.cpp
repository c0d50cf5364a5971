/*
 * Turns one line of a test plan into an action record or an error. ParsePlanLine resets the
 * record, the first word selects the kind of action, and the remaining words are read in a fixed
 * order, each checked before the next is taken. Words are pointers into the caller's line and
 * nothing is copied, so an error's token is valid only as long as that line is.
 */
#include "qemu/Plan.h"

namespace {

// Text is not zero-terminated; Length alone marks its end.
struct TOKEN {
  const CHAR8 *Text;
  UINTN Length;
};

BOOLEAN IsSpace(CHAR8 C) {
  return C == ' ' || C == '\t' || C == '\r';
}

// Both ends have to match. Word's terminator is tested inside the loop, so a longer token cannot
// read past it, and again after the loop, so that "nul" does not match "null".
BOOLEAN Equals(const TOKEN &Token, const CHAR8 *Word) {
  UINTN Index = 0;
  for (; Index < Token.Length; Index++) {
    if (Word[Index] == '\0' || Word[Index] != Token.Text[Index]) {
      return FALSE;
    }
  }
  return Word[Index] == '\0';
}

INT32 HexDigit(CHAR8 C) {
  if (C >= '0' && C <= '9') {
    return C - '0';
  }
  if (C >= 'a' && C <= 'f') {
    return C - 'a' + 10;
  }
  if (C >= 'A' && C <= 'F') {
    return C - 'A' + 10;
  }
  return -1;
}

// "0x" and 1-16 hex digits whose value fits Bits.
BOOLEAN ParseHex(const TOKEN &Token, UINTN Bits, UINT64 &Value) {
  // Three characters is the least that holds the prefix and one digit, so "0x" alone is refused.
  if (Token.Length < 3 || Token.Text[0] != '0' || (Token.Text[1] != 'x' && Token.Text[1] != 'X')) {
    return FALSE;
  }
  Value = 0;
  for (UINTN Index = 2; Index < Token.Length; Index++) {
    const INT32 Digit = HexDigit(Token.Text[Index]);
    // If the top four bits are in use, another digit would push them out, so the number is refused
    // instead of wrapping.
    if (Digit < 0 || (Value >> 60) != 0) {
      return FALSE;
    }
    Value = (Value << 4) | static_cast<UINT64>(Digit);
  }
  // With Bits 8, 0xFF passes and 0x100 leaves 1 after the shift and fails. 64 is handled first
  // because shifting a 64-bit value by 64 is undefined.
  return Bits >= 64 || (Value >> Bits) == 0;
}

class Tokens {
 public:
  Tokens(const CHAR8 *Line, UINTN Length) : Line_(Line), Length_(Length) {
    // A comment runs to the end of the line.
    for (UINTN Index = 0; Index < Length_; Index++) {
      // The cut applies inside a word too: "0x10#note" yields the token 0x10.
      if (Line_[Index] == '#') {
        Length_ = Index;
        break;
      }
    }
  }
  BOOLEAN Next(TOKEN &Token) {
    while (Position_ < Length_ && IsSpace(Line_[Position_])) {
      Position_++;
    }
    if (Position_ >= Length_) {
      // At the end the token is empty but still points at the end of the text, so an error about a
      // missing field has a place to refer to.
      Token = {Line_ + Length_, 0};
      return FALSE;
    }
    const UINTN Start = Position_;
    while (Position_ < Length_ && !IsSpace(Line_[Position_])) {
      Position_++;
    }
    Token = {Line_ + Start, Position_ - Start};
    return TRUE;
  }

 private:
  const CHAR8 *Line_;
  UINTN Length_;
  UINTN Position_ = 0;
};

// Returns PlanParse::Error so that callers can record the error and leave in one statement.
PlanParse Fail(PLAN_ERROR &Error, const CHAR8 *Reason, const TOKEN &Token) {
  Error = {Reason, Token.Text, Token.Length};
  return PlanParse::Error;
}

BOOLEAN ParseThis(const TOKEN &Token, PlanThis &This) {
  if (Equals(Token, "protocol")) {
    This = PlanThis::Protocol;
  } else if (Equals(Token, "null")) {
    This = PlanThis::Null;
  } else if (Equals(Token, "other")) {
    This = PlanThis::Other;
  } else {
    return FALSE;
  }
  return TRUE;
}

// Relies on the caller having zeroed Call: the null forms leave Length and Size as they were, and
// data bytes are appended at DataLength. The order is OP, ADDRESS, COMMAND, PEC, LENGTH, SIZE,
// DATA, THIS. THIS belongs to the whole line, which is why Out is passed as well.
PlanParse ParseExecute(Tokens &Words, PLAN_EXECUTE &Call, PLAN_LINE &Out, PLAN_ERROR &Error) {
  TOKEN Token;
  UINT64 Value = 0;
  if (!Words.Next(Token) || !ParseHex(Token, 32, Value)) {
    return Fail(Error, "OP must be a 32-bit 0x-hex number", Token);
  }
  Call.Operation = static_cast<UINT32>(Value);
  if (!Words.Next(Token) || !ParseHex(Token, 64, Call.Address)) {
    return Fail(Error, "ADDRESS must be a 64-bit 0x-hex number", Token);
  }
  if (!Words.Next(Token) || !ParseHex(Token, 64, Call.Command)) {
    return Fail(Error, "COMMAND must be a 64-bit 0x-hex number", Token);
  }
  if (!Words.Next(Token) || !ParseHex(Token, 8, Value)) {
    return Fail(Error, "PEC must be an 8-bit 0x-hex number", Token);
  }
  Call.Pec = static_cast<UINT8>(Value);
  if (!Words.Next(Token)) {
    return Fail(Error, "LENGTH missing (0x-hex or null)", Token);
  }
  // "null" is a valid answer, not an error, and must be tested before ParseHex, which would refuse
  // it.
  Call.HasLength = !Equals(Token, "null");
  if (Call.HasLength && !ParseHex(Token, 64, Call.Length)) {
    return Fail(Error, "LENGTH must be a 0x-hex number or null", Token);
  }
  if (!Words.Next(Token)) {
    return Fail(Error, "SIZE missing (0x-hex or null)", Token);
  }
  Call.HasBuffer = !Equals(Token, "null");
  if (Call.HasBuffer) {
    // The range is checked on the 64-bit Value before it is narrowed, and it also bounds how many
    // bytes the DATA loop may store.
    if (!ParseHex(Token, 32, Value) || Value > PLAN_MAX_BUFFER) {
      return Fail(Error, "SIZE must be a 0x-hex number of at most 0x400, or null", Token);
    }
    Call.Size = static_cast<UINT32>(Value);
  }
  if (!Words.Next(Token)) {
    return Fail(Error, "DATA missing (hex bytes or -)", Token);
  }
  if (!Equals(Token, "-")) {
    if (Token.Length % 2 != 0) {
      return Fail(Error, "DATA must be whole hex byte pairs", Token);
    }
    // With SIZE null, Size is still 0, so any bytes here are refused and DATA has to be "-". Fewer
    // bytes than SIZE are accepted, and DataLength tells how many were given.
    if (Token.Length / 2 > Call.Size) {
      return Fail(Error, "DATA holds more bytes than SIZE", Token);
    }
    for (UINTN Index = 0; Index < Token.Length; Index += 2) {
      // Two digits make one byte, high digit first: "1a" gives 1 * 16 + 10 = 26. The even length
      // checked above keeps Index + 1 inside the token.
      const INT32 High = HexDigit(Token.Text[Index]);
      const INT32 Low = HexDigit(Token.Text[Index + 1]);
      if (High < 0 || Low < 0) {
        return Fail(Error, "DATA must be hex digits", Token);
      }
      Call.Data[Call.DataLength++] = static_cast<UINT8>(High * 16 + Low);
    }
  }
  if (!Words.Next(Token) || !ParseThis(Token, Out.This)) {
    return Fail(Error, "THIS must be protocol, null or other", Token);
  }
  return PlanParse::Action;
}

}  // namespace

// Kind and some fields may already be set when a later field fails, so the caller must go by the
// returned value and use Out as an action only on PlanParse::Action.
PlanParse ParsePlanLine(const CHAR8 *Line, UINTN Length, PLAN_LINE &Out, PLAN_ERROR &Error) {
  // A blank line leaves the one kind that only reads, so a caller that ran it anyway would
  // print the registers, never stall or start a transfer.
  Out.Kind = PlanKind::Controller;
  Out.This = PlanThis::Protocol;
  Out.Execute.Operation = 0;
  Out.Execute.Address = 0;
  Out.Execute.Command = 0;
  Out.Execute.Pec = 0;
  Out.Execute.HasLength = FALSE;
  Out.Execute.Length = 0;
  Out.Execute.HasBuffer = FALSE;
  Out.Execute.Size = 0;
  // The Data bytes themselves are not cleared; a DataLength of 0 is what makes them empty, so
  // readers must stop at DataLength.
  Out.Execute.DataLength = 0;
  Out.Soak = {0, 0, 0, FALSE};
  Error = {nullptr, nullptr, 0};

  Tokens Words(Line, Length);
  TOKEN Keyword;
  // A line holding only spaces or a comment has no first word and ends here.
  if (!Words.Next(Keyword)) {
    return PlanParse::Blank;
  }
  PlanParse Result = PlanParse::Action;
  if (Equals(Keyword, "execute")) {
    Out.Kind = PlanKind::Execute;
    Result = ParseExecute(Words, Out.Execute, Out, Error);
  } else if (Equals(Keyword, "arp-device") || Equals(Keyword, "get-arp-map") ||
             Equals(Keyword, "notify")) {
    // The three actions take the same single argument, so they share one branch, and the keyword
    // is compared again to pick the kind.
    Out.Kind = Equals(Keyword, "arp-device")    ? PlanKind::ArpDevice
               : Equals(Keyword, "get-arp-map") ? PlanKind::GetArpMap
                                                : PlanKind::Notify;
    TOKEN Token;
    if (!Words.Next(Token) || !ParseThis(Token, Out.This)) {
      return Fail(Error, "THIS must be protocol, null or other", Token);
    }
  } else if (Equals(Keyword, "controller")) {
    Out.Kind = PlanKind::Controller;
  } else if (Equals(Keyword, "soak")) {
    Out.Kind = PlanKind::Soak;
    TOKEN Token;
    if (!Words.Next(Token) || !ParseHex(Token, 64, Out.Soak.Seed)) {
      return Fail(Error, "SEED must be 0x-hex, at most 64 bits", Token);
    }
    if (!Words.Next(Token) || !ParseHex(Token, 64, Out.Soak.First)) {
      return Fail(Error, "FIRST must be 0x-hex, at most 64 bits", Token);
    }
    // Written as a subtraction because FIRST + COUNT could itself wrap. With FIRST
    // 0xFFFFFFFFFFFFFFFE the difference is 1, so COUNT 1 passes and 2 is refused. FIRST must
    // therefore be parsed before COUNT.
    if (!Words.Next(Token) || !ParseHex(Token, 64, Out.Soak.Count) || Out.Soak.Count == 0 ||
        Out.Soak.Count > ~0ULL - Out.Soak.First) {
      return Fail(Error, "COUNT must be 0x-hex, at least 1, and FIRST + COUNT fit 64 bits", Token);
    }
    if (!Words.Next(Token) || !(Equals(Token, "controller") || Equals(Token, "calls"))) {
      return Fail(Error, "READS must be controller or calls", Token);
    }
    Out.Soak.Controller = Equals(Token, "controller");
  } else if (Equals(Keyword, "hang")) {
    Out.Kind = PlanKind::Hang;
  } else {
    return Fail(Error,
                "unknown action (execute, arp-device, get-arp-map, notify, controller, soak, "
                "hang)",
                Keyword);
  }
  // Leaves before the check for extra words, which would otherwise replace the reason ParseExecute
  // recorded.
  if (Result != PlanParse::Action) {
    return Result;
  }
  TOKEN Extra;
  // Applies to every action, so even "controller" and "hang", which take no fields, refuse a
  // trailing word.
  if (Words.Next(Extra)) {
    return Fail(Error, "unexpected token after the last field", Extra);
  }
  return PlanParse::Action;
}
