// The q35 platform module: what a board's integrator provides around KestrelBolt, as an
// SMM driver dispatched by the firmware's own SMM core. At its entry, while boot services
// still exist, it
//   - connects the status-code listener in SMM: through the SMM status-code router's
//     handler registration when the firmware has one, else as the firmware's
//     EFI_SMM_STATUS_CODE_PROTOCOL, so that the driver's start-up reports are seen;
//   - publishes the TSC frequency configuration table entry, measured against q35's PM
//     timer;
//   - installs the register-access protocol for q35 in the SMM protocol database, which
//     is what KestrelBolt's dependency expression waits for. It comes last, so that the
//     listener and the table are there when the driver starts.
#include "Guid/TscFrequency.h"
#include "Protocol/RegisterAccess.h"
#include "qemu/DebugConsole.h"
#include "qemu/Q35Platform.h"
#include "qemu/StatusCodeListener.h"
#include "qemu/StatusCodeRecords.h"
#include "qemu/TscTable.h"
#include "qemu/smm/SmmServices.h"

namespace {

// EFI_SMM_RSC_HANDLER_PROTOCOL of the PI specification (volume 4): the SMM status-code
// router's registration of listeners.
constexpr EFI_GUID gEfiSmmRscHandlerProtocolGuid = {
    0x2ff29fa7, 0x5e80, 0x4ed9, {0xb3, 0x80, 0x01, 0x7d, 0x3c, 0x55, 0x4f, 0xf4}};

typedef EFI_STATUS(EFIAPI *EFI_SMM_RSC_HANDLER_CALLBACK)(EFI_STATUS_CODE_TYPE CodeType,
                                                         EFI_STATUS_CODE_VALUE Value,
                                                         UINT32 Instance, EFI_GUID *CallerId,
                                                         EFI_STATUS_CODE_DATA *Data);
typedef EFI_STATUS(EFIAPI *EFI_SMM_RSC_HANDLER_REGISTER)(EFI_SMM_RSC_HANDLER_CALLBACK Callback);
struct EFI_SMM_RSC_HANDLER_PROTOCOL {
  EFI_SMM_RSC_HANDLER_REGISTER Register;
  EFI_SMM_RSC_HANDLER_REGISTER Unregister;
};

CHAR8 mLine[2048];

EFI_STATUS EFIAPI RouterListener(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32,
                                 EFI_GUID *, EFI_STATUS_CODE_DATA *Data) {
  TextBuffer Line(mLine, sizeof(mLine));
  if (BuildStatusCodeEvent(Line, Type, Value, Data) != StatusCodeKind::Other) {
    ConsoleLine(Line);
  }
  return EFI_SUCCESS;
}

BOOLEAN ConnectListener(EFI_SMM_SYSTEM_TABLE2 *Smst) {
  EFI_SMM_RSC_HANDLER_PROTOCOL *Router = nullptr;
  EFI_STATUS Status = Smst->SmmLocateProtocol(&gEfiSmmRscHandlerProtocolGuid, nullptr,
                                              reinterpret_cast<VOID **>(&Router));
  if (!EFI_ERROR(Status) && Router != nullptr) {
    Status = Router->Register(RouterListener);
    ConsoleNoteStatus("status-code listener registered with the SMM router", Status);
    return !EFI_ERROR(Status);
  }
  VOID *Existing = nullptr;
  if (!EFI_ERROR(Smst->SmmLocateProtocol(&gEfiSmmStatusCodeProtocolGuid, nullptr, &Existing))) {
    ConsoleNote("FAIL: the firmware has an SMM status-code protocol but no router to listen to");
    return FALSE;
  }
  EFI_HANDLE Handle = nullptr;
  Status = Smst->SmmInstallProtocolInterface(&Handle, &gEfiSmmStatusCodeProtocolGuid,
                                             EFI_NATIVE_INTERFACE, StatusCodeListener());
  ConsoleNoteStatus(
      "no SMM status-code router; listener installed as the SMM status-code "
      "protocol",
      Status);
  return !EFI_ERROR(Status);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltQ35PlatformEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  ConsoleNote("q35 platform module started");
  EFI_SMM_SYSTEM_TABLE2 *Smst = LocateSmst(SystemTable->BootServices);
  if (Smst == nullptr) {
    return EFI_UNSUPPORTED;
  }
  const UINT64 EcamBase = Q35EcamBase();
  if (EcamBase == 0) {
    ConsoleNote("FAIL: the PCI Express window is off (PCIEXBAR of 00:00.0)");
    return EFI_UNSUPPORTED;
  }
  if (!ConnectListener(Smst) || !PublishQ35TscFrequencyTable(SystemTable->BootServices)) {
    return EFI_UNSUPPORTED;
  }
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = Smst->SmmInstallProtocolInterface(
      &Handle, &gRegisterAccessProtocolGuid, EFI_NATIVE_INTERFACE, Q35RegisterAccess(EcamBase));
  ConsoleNoteStatus("register-access protocol installed in the SMM database", Status);
  return Status;
}
