// The plan: the normalized form of a scenario's protocol calls that the QEMU test host
// runs. One call per line, every field present, every number in 0x-hex, so that the host
// needs no scenario grammar of its own (kbolt turns scenarios into plans). See README.md.
//
//   execute OP ADDRESS COMMAND PEC LENGTH SIZE DATA THIS
//   arp-device THIS | get-arp-map THIS | notify THIS
//   controller
//   soak SEED FIRST COUNT READS
//   hang
//
// LENGTH and SIZE may be "null" (a null Length or Buffer pointer), DATA is "-" or hex
// byte pairs (at most SIZE bytes; the rest of the buffer is zero), THIS is "protocol",
// "null" or "other". '#' starts a comment. A soak line runs COUNT of the soak's calls
// (Soak/SoakCalls.h) drawn from SEED, from call FIRST of the stream on, each followed by a
// controller read when READS is "controller" ("calls": none).
#pragma once

#include "Base.h"

inline constexpr UINT32 PLAN_MAX_BUFFER = 1024;
inline constexpr UINTN PLAN_MAX_LINE = 4096;

enum class PlanKind : UINT8 { Execute, ArpDevice, GetArpMap, Notify, Controller, Soak, Hang };
enum class PlanThis : UINT8 { Protocol, Null, Other };

struct PLAN_EXECUTE {
  UINT32 Operation;
  UINT64 Address;  // the whole EFI_SMBUS_DEVICE_ADDRESS word
  UINT64 Command;
  UINT8 Pec;
  BOOLEAN HasLength;
  UINT64 Length;
  BOOLEAN HasBuffer;
  UINT32 Size;
  UINT32 DataLength;
  UINT8 Data[PLAN_MAX_BUFFER];
};

struct PLAN_SOAK {
  UINT64 Seed;
  UINT64 First;
  UINT64 Count;
  BOOLEAN Controller;  // a controller read after each call
};

struct PLAN_LINE {
  PlanKind Kind;
  PlanThis This;
  PLAN_EXECUTE Execute;
  PLAN_SOAK Soak;
};

enum class PlanParse : UINT8 { Action, Blank, Error };

// Parses one line (without its newline). On Error, Reason names what is wrong and Token
// points at the offending token within Line (TokenLength bytes).
struct PLAN_ERROR {
  const CHAR8 *Reason;
  const CHAR8 *Token;
  UINTN TokenLength;
};

PlanParse ParsePlanLine(const CHAR8 *Line, UINTN Length, PLAN_LINE &Out, PLAN_ERROR &Error);
