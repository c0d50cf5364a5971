#include "qemu/PlanRunner.h"

#include "Soak/SoakCalls.h"
#include "TextFormat/EventLines.h"
#include "qemu/ControllerState.h"
#include "qemu/DebugConsole.h"
#include "qemu/Plan.h"

namespace {

// Bytes past the caller's buffer that are watched: the driver must never write there.
constexpr UINTN GUARD_SIZE = 64;
constexpr UINT8 GUARD_BYTE = 0xA5;

PLAN_LINE mLine;
UINT8 mBuffer[PLAN_MAX_BUFFER + GUARD_SIZE];
// The "other" This: a protocol instance that is not the installed one.
EFI_SMBUS_HC_PROTOCOL mOtherProtocol;
CHAR8 mEvent[8192];

// Calls Visit(number, text, length) for each line; stops when Visit returns FALSE. FALSE
// when a line is too long or a read fails (with a note saying which).
template <typename Visitor>
BOOLEAN ForEachLine(PlanLines &Lines, Visitor Visit) {
  for (;;) {
    const CHAR8 *Line = nullptr;
    UINTN Length = 0;
    const PlanLinesNext Next = Lines.Next(Line, Length);
    if (Next == PlanLinesNext::End) {
      return TRUE;
    }
    CHAR8 Storage[128];
    TextBuffer Note(Storage, sizeof(Storage));
    Note.Text("plan line ");
    Note.Unsigned(Lines.Number());
    if (Next == PlanLinesNext::TooLong) {
      Note.Text(": longer than 4096 characters");
      ConsoleNote(Note.Data());
      return FALSE;
    }
    if (Next == PlanLinesNext::ReadError) {
      Note.Text(": cannot read \\plan.txt there");
      ConsoleNoteStatus(Note.Data(), Lines.Status());
      return FALSE;
    }
    if (!Visit(Lines.Number(), Line, Length)) {
      return FALSE;
    }
  }
}

const EFI_SMBUS_HC_PROTOCOL *ThisPointer(PlanThis This, EFI_SMBUS_HC_PROTOCOL *Smbus) {
  switch (This) {
    case PlanThis::Null:
      return nullptr;
    case PlanThis::Other:
      return &mOtherProtocol;
    case PlanThis::Protocol:
      break;
  }
  return Smbus;
}

VOID RunExecute(const PLAN_EXECUTE &Call, const EFI_SMBUS_HC_PROTOCOL *This,
                EFI_SMBUS_HC_PROTOCOL *Smbus, PLAN_EVENT_SINK Sink) {
  for (UINTN Index = 0; Index < sizeof(mBuffer); Index++) {
    mBuffer[Index] = Index < Call.DataLength ? Call.Data[Index]
                     : Index < Call.Size     ? 0
                                             : GUARD_BYTE;
  }
  UINTN Length = Call.Length;
  EFI_SMBUS_DEVICE_ADDRESS Address;
  // The whole word goes to the driver, upper bits included, exactly as written.
  __builtin_memcpy(&Address, &Call.Address, sizeof(Address));
  const EFI_STATUS Status = Smbus->Execute(
      This, Address, Call.Command, static_cast<EFI_SMBUS_OPERATION>(Call.Operation), Call.Pec,
      Call.HasLength ? &Length : nullptr, Call.HasBuffer ? mBuffer : nullptr);
  // How far past the caller's buffer the driver wrote, if it did.
  UINTN Overrun = 0;
  for (UINTN Index = Call.Size; Index < sizeof(mBuffer); Index++) {
    if (mBuffer[Index] != GUARD_BYTE) {
      Overrun = Index + 1 - Call.Size;
    }
  }
  TextBuffer Event(mEvent, sizeof(mEvent));
  const EXECUTE_EVENT Result = {Call.Operation,
                                Call.Address,
                                Call.Command,
                                Call.Pec,
                                Status,
                                Call.HasLength ? &Length : nullptr,
                                Call.HasBuffer ? mBuffer : nullptr,
                                Call.Size};
  BuildExecuteEvent(Event, Result, nullptr);
  Sink(Event);
  if (Overrun != 0) {
    TextBuffer Line(mEvent, sizeof(mEvent));
    BuildOverrunEvent(Line, Overrun);
    Sink(Line);
  }
}

VOID RunUnsupported(PlanKind Kind, const EFI_SMBUS_HC_PROTOCOL *This, EFI_SMBUS_HC_PROTOCOL *Smbus,
                    PLAN_EVENT_SINK Sink) {
  EFI_SMBUS_DEVICE_ADDRESS NoAddress = {};
  EFI_STATUS Status = EFI_SUCCESS;
  const CHAR8 *Member = "";
  if (Kind == PlanKind::ArpDevice) {
    Member = "ArpDevice";
    Status = Smbus->ArpDevice(This, FALSE, nullptr, nullptr);
  } else if (Kind == PlanKind::GetArpMap) {
    Member = "GetArpMap";
    Status = Smbus->GetArpMap(This, nullptr, nullptr);
  } else {
    Member = "Notify";
    Status = Smbus->Notify(This, NoAddress, 0, nullptr);
  }
  TextBuffer Event(mEvent, sizeof(mEvent));
  BuildUnsupportedEvent(Event, Member, Status);
  Sink(Event);
}

VOID RunController(PLAN_EVENT_SINK Sink) {
  CONTROLLER_STATE State;
  ReadControllerState(State);
  TextBuffer Event(mEvent, sizeof(mEvent));
  BuildControllerEvent(Event, State);
  Sink(Event);
}

// The soak's stream, kept from one soak line to the next, so that a caller that asks for
// one call at a time (the SMI test client's) continues it instead of drawing it again.
SoakCalls mSoak(0);
UINT64 mSoakSeed;
BOOLEAN mSoakStarted;
SOAK_CALL mSoakCall;

VOID RunSoak(const PLAN_SOAK &Soak, EFI_SMBUS_HC_PROTOCOL *Smbus, PLAN_EVENT_SINK Sink) {
  if (!mSoakStarted || mSoakSeed != Soak.Seed || mSoak.Index() > Soak.First) {
    mSoak = SoakCalls(Soak.Seed);
    mSoakSeed = Soak.Seed;
    mSoakStarted = TRUE;
  }
  mSoak.SkipTo(Soak.First);
  for (UINT64 Index = 0; Index < Soak.Count; Index++) {
    mSoak.Next(mSoakCall);
    RunPlanLine(mSoakCall.Line, Smbus, Sink);
    if (Soak.Controller) {
      RunController(Sink);
    }
  }
}

}  // namespace

BOOLEAN ValidatePlan(PlanLines &Lines, UINTN &Calls) {
  Calls = 0;
  return ForEachLine(Lines, [&Calls](UINTN Number, const CHAR8 *Line, UINTN Length) {
    PLAN_ERROR Error;
    CHAR8 Storage[512];
    TextBuffer Note(Storage, sizeof(Storage));
    const PlanParse Parsed = ParsePlanLine(Line, Length, mLine, Error);
    // A controller read calls nothing: a plan of only those runs nothing of the driver.
    if (Parsed == PlanParse::Action && mLine.Kind != PlanKind::Controller) {
      Calls += mLine.Kind == PlanKind::Soak ? mLine.Soak.Count : 1;
    }
    if (Parsed != PlanParse::Error) {
      return TRUE;
    }
    Note.Text("plan line ");
    Note.Unsigned(Number);
    Note.Text(", token '");
    Note.Text(Error.Token, Error.TokenLength < 64 ? Error.TokenLength : 64);
    Note.Text("': ");
    Note.Text(Error.Reason);
    ConsoleNote(Note.Data());
    return FALSE;
  });
}

VOID RunPlanLine(const PLAN_LINE &Line, EFI_SMBUS_HC_PROTOCOL *Smbus, PLAN_EVENT_SINK Sink) {
  const EFI_SMBUS_HC_PROTOCOL *This = ThisPointer(Line.This, Smbus);
  switch (Line.Kind) {
    case PlanKind::Execute:
      RunExecute(Line.Execute, This, Smbus, Sink);
      break;
    case PlanKind::ArpDevice:
    case PlanKind::GetArpMap:
    case PlanKind::Notify:
      RunUnsupported(Line.Kind, This, Smbus, Sink);
      break;
    case PlanKind::Controller:
      RunController(Sink);
      break;
    case PlanKind::Soak:
      RunSoak(Line.Soak, Smbus, Sink);
      break;
    case PlanKind::Hang:
      // A guest that never finishes, for the runner's timeout path.
      ConsoleNote("hang: waiting forever");
      for (;;) {
        __asm__ __volatile__("pause");
      }
  }
}

BOOLEAN RunPlan(PlanLines &Lines, EFI_SMBUS_HC_PROTOCOL *Smbus) {
  return ForEachLine(Lines, [Smbus](UINTN, const CHAR8 *Line, UINTN Length) {
    PLAN_ERROR Error;
    if (ParsePlanLine(Line, Length, mLine, Error) == PlanParse::Action) {
      RunPlanLine(mLine, Smbus, ConsoleLine);
    }
    return TRUE;
  });
}
