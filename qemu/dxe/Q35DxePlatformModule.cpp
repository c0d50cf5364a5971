// The q35 platform module of the DXE rig: what a board provides around KestrelBolt's DXE
// driver, as a DXE driver the firmware's DXE core dispatches. At its entry it
//   - connects the status-code listener: through the DXE status-code router's handler
//     registration when the firmware has one, else as the firmware's
//     EFI_STATUS_CODE_RUNTIME_PROTOCOL, so that the driver's start-up reports are seen;
//   - publishes the TSC frequency configuration table entry, measured against q35's PM
//     timer;
//   - installs the register-access protocol for q35 in the DXE protocol database, which is
//     what the DXE driver's dependency expression waits for. It comes last, so that the
//     listener and the table are there when the driver starts.
#include "Guid/TscFrequency.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/StatusCode.h"
#include "Uefi/UefiTables.h"
#include "qemu/DebugConsole.h"
#include "qemu/Q35Platform.h"
#include "qemu/StatusCodeRecords.h"
#include "qemu/TscTable.h"

namespace {

// EFI_RSC_HANDLER_PROTOCOL of the PI specification (volume 3): the DXE status-code router's
// registration of listeners, each called at or below the TPL it asks for.
constexpr EFI_GUID gEfiRscHandlerProtocolGuid = {
    0x86212936, 0x0e76, 0x41c8, {0xa0, 0x3a, 0x2a, 0xf2, 0xfc, 0x1c, 0x39, 0xe2}};

typedef EFI_STATUS(EFIAPI *EFI_RSC_HANDLER_CALLBACK)(EFI_STATUS_CODE_TYPE CodeType,
                                                     EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                     EFI_GUID *CallerId,
                                                     EFI_STATUS_CODE_DATA *Data);
typedef EFI_STATUS(EFIAPI *EFI_RSC_HANDLER_REGISTER)(EFI_RSC_HANDLER_CALLBACK Callback,
                                                     EFI_TPL Tpl);
typedef EFI_STATUS(EFIAPI *EFI_RSC_HANDLER_UNREGISTER)(EFI_RSC_HANDLER_CALLBACK Callback);
struct EFI_RSC_HANDLER_PROTOCOL {
  EFI_RSC_HANDLER_REGISTER Register;
  EFI_RSC_HANDLER_UNREGISTER Unregister;
};

// The listener is called during the report, at the reporter's TPL: the record's message
// arguments live on the driver's stack only while the report call runs.
constexpr EFI_TPL LISTENER_TPL = 31;  // TPL_HIGH_LEVEL

CHAR8 mLine[2048];
EFI_STATUS_CODE_PROTOCOL mRuntimeListener;

VOID PrintReport(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                 EFI_STATUS_CODE_DATA *Data) {
  TextBuffer Line(mLine, sizeof(mLine));
  if (BuildStatusCodeEvent(Line, Type, Value, Data) != StatusCodeKind::Other) {
    ConsoleLine(Line);
  }
}

EFI_STATUS EFIAPI RouterListener(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32,
                                 EFI_GUID *, EFI_STATUS_CODE_DATA *Data) {
  PrintReport(Type, Value, Data);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RuntimeListener(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32,
                                  const EFI_GUID *, EFI_STATUS_CODE_DATA *Data) {
  PrintReport(Type, Value, Data);
  return EFI_SUCCESS;
}

BOOLEAN ConnectListener(EFI_BOOT_SERVICES *BootServices) {
  EFI_RSC_HANDLER_PROTOCOL *Router = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&gEfiRscHandlerProtocolGuid, nullptr,
                                                   reinterpret_cast<VOID **>(&Router));
  if (!EFI_ERROR(Status) && Router != nullptr) {
    Status = Router->Register(RouterListener, LISTENER_TPL);
    ConsoleNoteStatus("status-code listener registered with the DXE router", Status);
    return !EFI_ERROR(Status);
  }
  VOID *Existing = nullptr;
  if (!EFI_ERROR(
          BootServices->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &Existing))) {
    ConsoleNote("FAIL: the firmware has a status-code protocol but no router to listen to");
    return FALSE;
  }
  mRuntimeListener.ReportStatusCode = RuntimeListener;
  EFI_HANDLE Handle = nullptr;
  Status = BootServices->InstallProtocolInterface(&Handle, &gEfiStatusCodeRuntimeProtocolGuid,
                                                  EFI_NATIVE_INTERFACE, &mRuntimeListener);
  ConsoleNoteStatus("no status-code router; listener installed as the status-code protocol",
                    Status);
  return !EFI_ERROR(Status);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltQ35DxePlatformEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  ConsoleNote("q35 DXE platform module started");
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  const UINT64 EcamBase = Q35EcamBase();
  if (EcamBase == 0) {
    ConsoleNote("FAIL: the PCI Express window is off (PCIEXBAR of 00:00.0)");
    return EFI_UNSUPPORTED;
  }
  if (!ConnectListener(BootServices) || !PublishQ35TscFrequencyTable(BootServices)) {
    return EFI_UNSUPPORTED;
  }
  EFI_HANDLE Handle = nullptr;
  const EFI_STATUS Status = BootServices->InstallProtocolInterface(
      &Handle, &gRegisterAccessProtocolGuid, EFI_NATIVE_INTERFACE, Q35RegisterAccess(EcamBase));
  ConsoleNoteStatus("register-access protocol installed in the DXE database", Status);
  return Status;
}
