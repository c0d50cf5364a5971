#include "Soak/SoakCalls.h"

namespace {

constexpr UINT32 OPERATIONS = 12;  // EfiSmbusQuickRead (0) to EfiSmbusBWBRProcessCall (11)
constexpr UINT64 FIRST_MEMORY = 0x50;
constexpr UINT64 MEMORIES = 8;
constexpr UINT32 BLOCK_MAX = 32;
constexpr UINT32 MULTI_BYTE_READ_MAX = 256;
constexpr UINT64 NO_LIMIT = ~0ULL;

// The smallest and largest *Length the operation accepts (0 and 0 for operations that
// take none).
struct LENGTH_RULE {
  UINT64 Least;
  UINT64 Most;
};

LENGTH_RULE RuleOf(UINT32 Op) {
  switch (Op) {
    case 2:  // receive byte
    case 3:  // send byte
    case 5:  // write byte: any length of 1 or more
      return {1, Op == 5 ? NO_LIMIT : 1};
    case 4:  // byte read, or the multi-byte read from 2
      return {1, MULTI_BYTE_READ_MAX};
    case 6:   // word read
    case 7:   // word write
    case 10:  // process call
      return {2, 2};
    case 8:   // block read
    case 9:   // block write
    case 11:  // block write-block read process call
      return {1, BLOCK_MAX};
    default:
      return {0, 0};
  }
}

UINT64 ValidLength(SplitMix64 &Rng, UINT32 Op, LENGTH_RULE Rule) {
  if (Op == 4) {
    // Mostly the byte read; the multi-byte read short, sometimes up to its limit.
    if (Rng.Percent(50)) {
      return 1;
    }
    return Rng.Percent(80) ? Rng.Between(2, 8) : Rng.Between(9, MULTI_BYTE_READ_MAX);
  }
  if (Op == 5 && Rng.Percent(20)) {
    return Rng.Between(2, 600);  // the byte write takes any length and stores 1
  }
  if (Rule.Most >= BLOCK_MAX && Rule.Most != NO_LIMIT) {
    return Rng.Between(Rule.Least, Rule.Most);
  }
  return Rule.Least;
}

UINT64 TooLarge(SplitMix64 &Rng, LENGTH_RULE Rule) {
  switch (Rng.Below(4)) {
    case 0:
      return Rule.Most == NO_LIMIT ? NO_LIMIT : Rule.Most + 1;
    case 1:
      return Rng.Between(257, 5000);
    case 2:
      return NO_LIMIT;
    default:
      return Rng.Next() | (1ULL << 63);
  }
}

// The device address word: mostly the memories, sometimes an address nobody answers, and
// the upper bits, which the driver ignores, set in some.
UINT64 DrawAddress(SplitMix64 &Rng) {
  UINT64 Address = Rng.Percent(75) ? FIRST_MEMORY + Rng.Below(MEMORIES) : Rng.Below(0x80);
  if (Rng.Percent(8)) {
    Address |= Rng.Percent(50) ? 0x80 : (Rng.Next() & ~0x7FULL);
  }
  return Address;
}

UINT64 DrawCommand(SplitMix64 &Rng) {
  if (Rng.Percent(10)) {
    return Rng.Next();  // upper bits too: only the low byte counts
  }
  return Rng.Percent(30) ? Rng.Below(16) : Rng.Byte();
}

UINT8 DrawPec(SplitMix64 &Rng) {
  const UINT64 Draw = Rng.Below(100);
  return Draw < 70 ? 0 : Draw < 85 ? 1 : Draw < 95 ? 2 : Rng.Byte();
}

PlanThis DrawThis(SplitMix64 &Rng) {
  const UINT64 Draw = Rng.Below(100);
  return Draw < 92 ? PlanThis::Protocol : Draw < 96 ? PlanThis::Null : PlanThis::Other;
}

UINT32 DrawOperation(SplitMix64 &Rng) {
  if (Rng.Percent(4)) {
    switch (Rng.Below(4)) {
      case 0:
        return OPERATIONS;
      case 1:
        return static_cast<UINT32>(Rng.Between(OPERATIONS + 1, 255));
      case 2:
        return 0xFFFFFFFFU;  // -1 as a signed enumeration
      default:
        return static_cast<UINT32>(Rng.Next() >> 32) | 0x100U;
    }
  }
  return static_cast<UINT32>(Rng.Below(OPERATIONS));
}

// Bytes of the caller's data that the operation sends.
UINT64 SentBytes(UINT32 Op, UINT64 Length) {
  switch (Op) {
    case 3:
    case 5:
      return 1;
    case 7:
    case 10:
      return 2;
    case 9:
    case 11:
      return Length < BLOCK_MAX ? Length : BLOCK_MAX;
    default:
      return 0;
  }
}

VOID Clear(SOAK_CALL &Call) {
  Call.NoPointers = FALSE;
  Call.Line.Kind = PlanKind::Execute;
  Call.Line.This = PlanThis::Protocol;
  PLAN_EXECUTE &E = Call.Line.Execute;
  E.Operation = 0;
  E.Address = 0;
  E.Command = 0;
  E.Pec = 0;
  E.HasLength = FALSE;
  E.Length = 0;
  E.HasBuffer = FALSE;
  E.Size = 0;
  E.DataLength = 0;
}

SoakLeftOut DrawExecute(SplitMix64 &Rng, SOAK_CALL &Call) {
  PLAN_EXECUTE &E = Call.Line.Execute;
  const UINT32 Op = DrawOperation(Rng);
  const LENGTH_RULE Rule = RuleOf(Op);
  E.Operation = Op;
  E.Address = DrawAddress(Rng);
  E.Command = DrawCommand(Rng);
  E.Pec = DrawPec(Rng);
  const BOOLEAN Quick = Op <= 1;
  if (Quick && E.Pec == 1 && Rng.Percent(50)) {
    E.Pec = 0;  // a refused quick call is cheap; keep most of them transfers
  }
  // Quick calls mostly pass no pointers, as the protocol allows.
  if (Quick && Rng.Percent(75)) {
    Call.NoPointers = TRUE;
    Call.Line.This = DrawThis(Rng);
    return SoakLeftOut::None;
  }
  UINT64 Length = 0;
  BOOLEAN HasLength = TRUE;
  const UINT64 Draw = Rng.Below(100);
  if (Draw < 5) {
    HasLength = FALSE;
  } else if (Draw < 12) {
    Length = 0;
  } else if (Draw < 17 && Rule.Least > 1) {
    Length = Rule.Least - 1;  // too small
  } else if (Draw < 25) {
    Length = TooLarge(Rng, Rule);
  } else {
    Length = Rule.Most == 0 ? Rng.Below(40) : ValidLength(Rng, Op, Rule);
  }
  E.HasLength = HasLength;
  E.Length = Length;

  if (Rng.Percent(5)) {
    Call.Line.This = DrawThis(Rng);
    return HasLength && Length > SOAK_SCENARIO_MAX_BUFFER ? SoakLeftOut::NullBufferLength
                                                          : SoakLeftOut::None;
  }
  // Room for everything the driver may write: 32 bytes cover every block reply, and the
  // multi-byte read writes *Length bytes up to 256.
  UINT64 Size = BLOCK_MAX;
  if (HasLength && Length > Size && Length <= MULTI_BYTE_READ_MAX) {
    Size = Length;
  }
  if (Rng.Percent(10)) {
    Size += Rng.Below(64);
  }
  SoakLeftOut LeftOut = SoakLeftOut::None;
  if (Rng.Percent(1)) {
    Size = Rng.Between(SOAK_PLAN_MAX_BUFFER - 16, SOAK_PLAN_MAX_BUFFER + 512);
    LeftOut = Size <= SOAK_PLAN_MAX_BUFFER ? SoakLeftOut::None : SoakLeftOut::PlanBuffer;
  }
  E.HasBuffer = TRUE;
  // A size past the plan's buffer is left out below; the drawing goes on as for any other,
  // so that the numbers drawn after it stay the same.
  E.Size = static_cast<UINT32>(Size <= SOAK_PLAN_MAX_BUFFER ? Size : SOAK_PLAN_MAX_BUFFER);

  UINT64 DataBytes = SentBytes(Op, Length);
  if (DataBytes == 0 && Rng.Percent(30)) {
    DataBytes = Rng.Between(1, 8);  // a read into a buffer that holds something
  }
  if (DataBytes > Size) {
    DataBytes = Size;
  }
  for (UINT64 Index = 0; Index < DataBytes; ++Index) {
    const UINT8 Byte = Rng.Byte();
    if (Index < PLAN_MAX_BUFFER) {
      E.Data[Index] = Byte;
    }
  }
  E.DataLength = static_cast<UINT32>(DataBytes < PLAN_MAX_BUFFER ? DataBytes : PLAN_MAX_BUFFER);
  Call.Line.This = DrawThis(Rng);
  return LeftOut;
}

SoakLeftOut DrawCall(SplitMix64 &Rng, SOAK_CALL &Call) {
  Clear(Call);
  if (Rng.Percent(3)) {
    static constexpr PlanKind MEMBERS[] = {PlanKind::ArpDevice, PlanKind::GetArpMap,
                                           PlanKind::Notify};
    Call.Line.Kind = MEMBERS[Rng.Below(3)];
    Call.Line.This = DrawThis(Rng);
    return SoakLeftOut::None;
  }
  return DrawExecute(Rng, Call);
}

// The start state's calls: a quick write to 0x50 with no pointers, then a one-byte read.
VOID StartStateCall(UINT64 Index, SOAK_CALL &Call) {
  Clear(Call);
  PLAN_EXECUTE &E = Call.Line.Execute;
  E.Address = FIRST_MEMORY;
  if (Index == 0) {
    E.Operation = 1;
    Call.NoPointers = TRUE;
    return;
  }
  E.Operation = 4;
  E.HasLength = TRUE;
  E.Length = 1;
  E.HasBuffer = TRUE;
  E.Size = 1;
}

}  // namespace

VOID SoakCalls::Next(SOAK_CALL &Call) {
  if (Index_ < SOAK_START_STATE_CALLS) {
    StartStateCall(Index_++, Call);
    return;
  }
  // Every drawn call costs numbers, so the loop ends even if many are left out in a row.
  for (;;) {
    const SoakLeftOut Reason = DrawCall(Rng_, Call);
    if (Reason == SoakLeftOut::None) {
      break;
    }
    LeftOut_[static_cast<UINTN>(Reason)]++;
  }
  Index_++;
}

VOID SoakCalls::SkipTo(UINT64 First) {
  static SOAK_CALL Dropped;
  while (Index_ < First) {
    Next(Dropped);
  }
}
