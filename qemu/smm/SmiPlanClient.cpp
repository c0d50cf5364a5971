// The SMI test client: an SMM driver that waits for KestrelBolt's protocol (its
// dependency expression), runs a short check (a quick write and a byte read at 0x50) so
// that dispatch itself is visible, and registers an SMI handler that runs one plan line per
// Communicate call through the EFI_SMBUS_HC_PROTOCOL it found in the SMM protocol database.
//
// The communication buffer belongs to code outside SMM and may change while the handler
// runs: its size is checked against what the handler accepts, the buffer must lie outside
// SMRAM, and the request is copied into SMRAM once before anything reads it.
#include "Protocol/SmbusHc.h"
#include "Protocol/SmmAccess2.h"
#include "qemu/DebugConsole.h"
#include "qemu/Plan.h"
#include "qemu/PlanRunner.h"
#include "qemu/Q35Platform.h"
#include "qemu/smm/PlanRequest.h"
#include "qemu/smm/SmmPlanMessage.h"
#include "qemu/smm/SmmServices.h"
#include "qemu/smm/SmramRanges.h"

namespace {

// EFI_SMM_READY_TO_LOCK_PROTOCOL of the PI specification: installed in the SMM database
// when the platform is about to lock SMRAM.
constexpr EFI_GUID gEfiSmmReadyToLockProtocolGuid = {
    0x47b7fa8c, 0xf4bd, 0x4af6, {0x82, 0x00, 0x33, 0x30, 0x86, 0xf0, 0xd2, 0xc8}};

EFI_SMBUS_HC_PROTOCOL *mSmbus;
SMRAM_RANGES mSmram;

alignas(8) UINT8 mRequest[SMM_PLAN_MESSAGE_LIMIT];
CHAR8 mReplyText[SMM_PLAN_TEXT_LIMIT];
TextBuffer *mReply;
PLAN_LINE mLine;

const CHAR8 *const STARTUP_CHECK[] = {
    "execute 0x1 0x50 0x0 0x0 null null - protocol",  // quick write
    "execute 0x4 0x50 0x0 0x0 0x1 0x1 - protocol",    // one byte read
};

VOID NoteEvent(const TextBuffer &Line) {
  ConsoleWrite("kbolt-qemu: client check: ", 26);
  ConsoleLine(Line);
}

VOID ReplyEvent(const TextBuffer &Line) {
  mReply->Text(Line.Data(), Line.Length());
  mReply->Char('\n');
}

VOID ReplyError(const CHAR8 *Reason) {
  mReply->Text("{\"event\":\"error\",\"reason\":");
  mReply->JsonString(Reason);
  mReply->Text("}\n");
}

// Writes the reply over the caller's buffer, which is Size bytes long (at least a header).
VOID SendReply(UINT8 *Buffer, UINTN Size, UINT32 Result) {
  SMM_PLAN_MESSAGE_HEADER Header = {SMM_PLAN_SIGNATURE, Result, 0, 0};
  UINTN Length = mReply->Length();
  if (mReply->Truncated() || Length > Size - sizeof(Header)) {
    TextBuffer Short(mReplyText, sizeof(mReplyText));
    mReply = &Short;
    ReplyError("the reply does not fit the communication buffer");
    Header.Result = SMM_PLAN_REFUSED;
    Length = Short.Length() <= Size - sizeof(Header) ? Short.Length() : 0;
  }
  Header.TextLength = static_cast<UINT32>(Length);
  __builtin_memcpy(Buffer, &Header, sizeof(Header));
  __builtin_memcpy(Buffer + sizeof(Header), mReplyText, Length);
}

EFI_STATUS EFIAPI PlanHandler(EFI_HANDLE, const VOID *, VOID *CommBuffer, UINTN *CommBufferSize) {
  if (CommBuffer == nullptr || CommBufferSize == nullptr) {
    return EFI_SUCCESS;
  }
  // Read once: the caller may change it while the handler runs.
  const UINTN Size = *CommBufferSize;
  const UINTN Start = reinterpret_cast<UINTN>(CommBuffer);
  if (Size < sizeof(SMM_PLAN_MESSAGE_HEADER) || OverlapsSmram(mSmram, Start, Size)) {
    // Nothing to answer in, or an answer would write into SMRAM.
    return EFI_SUCCESS;
  }
  UINT8 *Buffer = static_cast<UINT8 *>(CommBuffer);
  TextBuffer Reply(mReplyText, sizeof(mReplyText));
  mReply = &Reply;
  if (Size > sizeof(mRequest)) {
    ReplyError("the message is longer than the handler accepts (16400 bytes)");
    SendReply(Buffer, Size, SMM_PLAN_REFUSED);
    return EFI_SUCCESS;
  }
  __builtin_memcpy(mRequest, Buffer, Size);
  const CHAR8 *Reason = nullptr;
  switch (ReadPlanRequest(mRequest, Size, mLine, Reason)) {
    case PlanRequest::Refused:
      ReplyError(Reason);
      SendReply(Buffer, Size, SMM_PLAN_REFUSED);
      return EFI_SUCCESS;
    case PlanRequest::Nothing:
      break;
    case PlanRequest::Run:
      RunPlanLine(mLine, mSmbus, ReplyEvent);
      break;
  }
  SendReply(Buffer, Size, SMM_PLAN_RAN);
  return EFI_SUCCESS;
}

VOID RunStartupCheck(const CHAR8 *When) {
  CHAR8 Storage[96];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text("client check ");
  Note.Text(When);
  ConsoleNote(Note.Data());
  if (Q35SmbusIoBase() == 0) {
    ConsoleNote("client check skipped: the SMBus function still has no I/O base");
    return;
  }
  for (const CHAR8 *Text : STARTUP_CHECK) {
    PLAN_ERROR Error;
    if (ParsePlanLine(Text, AsciiLength(Text), mLine, Error) == PlanParse::Action) {
      RunPlanLine(mLine, mSmbus, NoteEvent);
    }
  }
}

EFI_STATUS EFIAPI ReadyToLock(const EFI_GUID *, VOID *, EFI_HANDLE) {
  RunStartupCheck("at SMM ready-to-lock");
  return EFI_SUCCESS;
}

BOOLEAN CopySmramRanges(EFI_BOOT_SERVICES *BootServices) {
  EFI_SMM_ACCESS2_PROTOCOL *Access = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&gEfiSmmAccess2ProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&Access));
  if (EFI_ERROR(Status) || Access == nullptr) {
    ConsoleNoteStatus("FAIL: no EFI_SMM_ACCESS2_PROTOCOL", Status);
    return FALSE;
  }
  UINTN Size = sizeof(mSmram.Range);
  Status = Access->GetCapabilities(Access, &Size, mSmram.Range);
  if (EFI_ERROR(Status)) {
    ConsoleNoteStatus("FAIL: SMRAM ranges (GetCapabilities)", Status);
    return FALSE;
  }
  mSmram.Count = SmramRangeCount(Size);
  return mSmram.Count != 0;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltSmiPlanClientEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  ConsoleNote("SMI test client started");
  EFI_SMM_SYSTEM_TABLE2 *Smst = LocateSmst(SystemTable->BootServices);
  if (Smst == nullptr || !CopySmramRanges(SystemTable->BootServices)) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status = Smst->SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr,
                                              reinterpret_cast<VOID **>(&mSmbus));
  if (EFI_ERROR(Status) || mSmbus == nullptr) {
    ConsoleNoteStatus("FAIL: no SMBus protocol in the SMM database", Status);
    return EFI_NOT_FOUND;
  }
  // SMM drivers are dispatched before PCI enumeration; until it has given the SMBus
  // function its I/O window, a transfer would reach whatever decodes ports from 0. The
  // check then waits for the SMM core's ready-to-lock notification, which comes after
  // enumeration and still before the lock.
  if (Q35SmbusIoBase() != 0) {
    RunStartupCheck("at entry");
  } else {
    VOID *Registration = nullptr;
    Status = Smst->SmmRegisterProtocolNotify(&gEfiSmmReadyToLockProtocolGuid, ReadyToLock,
                                             &Registration);
    ConsoleNoteStatus("no SMBus I/O base at entry yet; client check waits for ready-to-lock",
                      Status);
  }
  EFI_HANDLE Handle = nullptr;
  Status = Smst->SmiHandlerRegister(PlanHandler, &gKboltSmmPlanHandlerGuid, &Handle);
  ConsoleNoteStatus("SMI handler registered", Status);
  return Status;
}
