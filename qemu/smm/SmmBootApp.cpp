// The boot application of the real-SMM rig: runs after the firmware has locked SMRAM and
// sends each line of \plan.txt to the SMI test client through
// EFI_SMM_COMMUNICATION_PROTOCOL, printing the events that come back. Before the plan it
// sends the handler four requests it must refuse (a `hang` among them: code outside SMM
// must not be able to stall it), so that the handler's checks of the untrusted buffer are
// exercised on every run. Ends QEMU through isa-debug-exit.
#include "Protocol/SmmAccess2.h"
#include "qemu/DebugConsole.h"
#include "qemu/Plan.h"
#include "qemu/PlanFile.h"
#include "qemu/PlanRunner.h"
#include "qemu/VolumeFiles.h"
#include "qemu/smm/SmmPlanMessage.h"

namespace {

constexpr UINTN BUFFER_SIZE = sizeof(EFI_SMM_COMMUNICATE_HEADER) + SMM_PLAN_MESSAGE_LIMIT;

EFI_SMM_COMMUNICATION_PROTOCOL *mCommunication;
UINT8 *mBuffer;  // runtime-services data: what the firmware accepts after the lock
PLAN_LINE mLine;

SMM_PLAN_MESSAGE_HEADER *Message() {
  return reinterpret_cast<SMM_PLAN_MESSAGE_HEADER *>(mBuffer + sizeof(EFI_SMM_COMMUNICATE_HEADER));
}

CHAR8 *MessageText() {
  return reinterpret_cast<CHAR8 *>(Message() + 1);
}

// Sends the message as it stands in the buffer; the whole buffer is the handler's to
// answer in. Returns the handler's result.
UINT32 Send() {
  const UINTN MessageLength = SMM_PLAN_MESSAGE_LIMIT;
  auto *Header = reinterpret_cast<EFI_SMM_COMMUNICATE_HEADER *>(mBuffer);
  Header->HeaderGuid = gKboltSmmPlanHandlerGuid;
  Header->MessageLength = MessageLength;
  Message()->Result = SMM_PLAN_NO_REPLY;
  UINTN Size = sizeof(EFI_SMM_COMMUNICATE_HEADER) + MessageLength;
  const EFI_STATUS Status = mCommunication->Communicate(mCommunication, mBuffer, &Size);
  if (EFI_ERROR(Status)) {
    FailRunStatus("Communicate", Status);
  }
  if (Message()->Signature != SMM_PLAN_SIGNATURE || Message()->Result == SMM_PLAN_NO_REPLY) {
    FailRun("no reply from the SMI handler");
  }
  if (Message()->TextLength > SMM_PLAN_TEXT_LIMIT) {
    FailRun("the SMI handler's reply is longer than the buffer");
  }
  return Message()->Result;
}

VOID FillRequest(UINT32 Signature, const CHAR8 *Line, UINTN Length, UINT32 ClaimedLength) {
  Message()->Signature = Signature;
  Message()->TextLength = ClaimedLength;
  Message()->Reserved = 0;
  __builtin_memcpy(MessageText(), Line, Length);
}

// A request the handler must answer with SMM_PLAN_REFUSED and an error event.
VOID ExpectRefused(const CHAR8 *What, UINT32 Signature, const CHAR8 *Line, UINT32 ClaimedLength) {
  const UINTN Length = AsciiLength(Line);
  FillRequest(Signature, Line, Length, ClaimedLength);
  const UINT32 Result = Send();
  CHAR8 Storage[512];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text("handler check (");
  Note.Text(What);
  Note.Text("): ");
  const UINTN Shown = Message()->TextLength < 300 ? Message()->TextLength : 300;
  // The reply ends in a newline, which the note supplies itself.
  Note.Text(MessageText(), Shown != 0 && MessageText()[Shown - 1] == '\n' ? Shown - 1 : Shown);
  ConsoleNote(Note.Data());
  if (Result != SMM_PLAN_REFUSED) {
    FailRun("the SMI handler accepted a request it must refuse");
  }
}

// Sends one plan line to the client and prints the events it answers with.
VOID SendLine(const CHAR8 *Line, UINTN Length) {
  FillRequest(SMM_PLAN_SIGNATURE, Line, Length, static_cast<UINT32>(Length));
  if (Send() != SMM_PLAN_RAN) {
    ConsoleWrite(MessageText(), Message()->TextLength);
    FailRun("the SMI handler refused a plan line");
  }
  ConsoleWrite(MessageText(), Message()->TextLength);
}

BOOLEAN SmramLocked(EFI_BOOT_SERVICES *BootServices) {
  EFI_SMM_ACCESS2_PROTOCOL *Access = nullptr;
  const EFI_STATUS Status = BootServices->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, nullptr,
                                                         reinterpret_cast<VOID **>(&Access));
  return !EFI_ERROR(Status) && Access != nullptr && Access->LockState == TRUE;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltSmmBootEntry(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
  ConsoleNote("SMM boot application started");

  UINTN Calls = 0;
  PlanLines &Plan = OpenPlanFile(ImageHandle, BootServices, &Calls);
  if (!SmramLocked(BootServices)) {
    FailRun("SMRAM is not locked when the boot application runs");
  }
  ConsoleNote("SMRAM is locked");
  EFI_STATUS Status = BootServices->LocateProtocol(&gEfiSmmCommunicationProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&mCommunication));
  if (EFI_ERROR(Status) || mCommunication == nullptr) {
    FailRunStatus("no EFI_SMM_COMMUNICATION_PROTOCOL", Status);
  }
  VOID *Buffer = nullptr;
  Status = BootServices->AllocatePool(EfiRuntimeServicesData, BUFFER_SIZE, &Buffer);
  if (EFI_ERROR(Status)) {
    FailRunStatus("no runtime-services pool for the communication buffer", Status);
  }
  mBuffer = static_cast<UINT8 *>(Buffer);

  ExpectRefused("no signature", 0, "execute 0x1 0x50 0x0 0x0 null null - protocol", 46);
  ExpectRefused("length past the message", SMM_PLAN_SIGNATURE, "notify protocol", 0x10000);
  ExpectRefused("bad line", SMM_PLAN_SIGNATURE, "execute ReadByte 0x50", 21);
  ExpectRefused("hang", SMM_PLAN_SIGNATURE, "hang", 4);

  ConsoleNote("plan starts");
  const CHAR8 *Line = nullptr;
  UINTN Length = 0;
  PlanLinesNext Next;
  while ((Next = Plan.Next(Line, Length)) == PlanLinesNext::Line) {
    PLAN_ERROR Error;
    if (ParsePlanLine(Line, Length, mLine, Error) != PlanParse::Action) {
      continue;
    }
    if (mLine.Kind != PlanKind::Soak) {
      SendLine(Line, Length);
      continue;
    }
    // The client in SMM draws the calls; it is asked for one per SMI, as for any line.
    const PLAN_SOAK Soak = mLine.Soak;
    for (UINT64 Index = Soak.First; Index < Soak.First + Soak.Count; Index++) {
      CHAR8 Storage[96];
      TextBuffer Request(Storage, sizeof(Storage));
      Request.Text("soak 0x");
      Request.Hex(Soak.Seed, 1, FALSE);
      Request.Text(" 0x");
      Request.Hex(Index, 1, FALSE);
      Request.Text(Soak.Controller ? " 0x1 controller" : " 0x1 calls");
      SendLine(Request.Data(), Request.Length());
    }
  }
  if (Next != PlanLinesNext::End) {
    FailRunStatus("the plan could not be read to its end", Plan.Status());
  }
  ConsoleNote("PASS: plan ran to the end");
  EndRun(RUN_PASS);
}
