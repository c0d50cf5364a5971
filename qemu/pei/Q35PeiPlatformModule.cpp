// The q35 platform module of the PEI rig: what a board's PEI provides around KestrelBolt's
// PEIM, as a PEIM the firmware's PEI core dispatches (after memory, from the PEI volume). At
// its entry it
//   - connects the status-code listener: through the PEI status-code router's handler
//     registration when the firmware has one, else as EFI_PEI_STATUS_CODE_PPI, so that the
//     driver's start-up reports are seen;
//   - gives q35's SMBus function an I/O window (PCI enumeration, which would, comes in DXE);
//   - publishes the TSC rate, measured against q35's PM timer, as the GUID HOB later phases
//     take (the driver's own measurement goes through a fixed configuration window q35 does
//     not have);
//   - installs the register-access interface for q35 as a PPI, which is what the PEIM's
//     dependency expression waits for. It comes last, so that everything else is there when
//     the driver starts.
#include "Guid/TscFrequency.h"
#include "Pi/PiPeiCis.h"
#include "Protocol/RegisterAccess.h"
#include "qemu/DebugConsole.h"
#include "qemu/Q35Platform.h"
#include "qemu/StatusCodeRecords.h"

namespace {

// EFI_PEI_RSC_HANDLER_PPI of the PI specification (volume 1): the PEI status-code router's
// registration of listeners.
constexpr EFI_GUID gEfiPeiRscHandlerPpiGuid = {
    0x0065d394, 0x9951, 0x4144, {0x82, 0xa3, 0x0a, 0xfc, 0x85, 0x79, 0xc2, 0x51}};
// EFI_PEI_STATUS_CODE_PPI: what the PEI core's ReportStatusCode service calls.
constexpr EFI_GUID gEfiPeiStatusCodePpiGuid = {
    0x229832d3, 0x7a30, 0x4b36, {0xb8, 0x27, 0xf4, 0x0c, 0xb7, 0xd4, 0x54, 0x36}};

typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_CALLBACK)(const EFI_PEI_SERVICES **PeiServices,
                                                         EFI_STATUS_CODE_TYPE Type,
                                                         EFI_STATUS_CODE_VALUE Value,
                                                         UINT32 Instance, const EFI_GUID *CallerId,
                                                         const EFI_STATUS_CODE_DATA *Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_RSC_HANDLER_REGISTER)(EFI_PEI_RSC_HANDLER_CALLBACK Callback);
struct EFI_PEI_RSC_HANDLER_PPI {
  EFI_PEI_RSC_HANDLER_REGISTER Register;
  EFI_PEI_RSC_HANDLER_REGISTER Unregister;
};
struct EFI_PEI_PROGRESS_CODE_PPI {
  EFI_PEI_RSC_HANDLER_CALLBACK ReportStatusCode;
};

// Where q35's SMBus function decodes in PEI: inside the PCI I/O window, clear of every
// legacy device of the machine (the debug console is at 0x402).
constexpr UINT16 PEI_SMBUS_IO_BASE = 0xEFA0;

CHAR8 mLine[2048];
EFI_PEI_PROGRESS_CODE_PPI mListenerPpi;
EFI_PEI_PPI_DESCRIPTOR mListenerDescriptor;
EFI_PEI_PPI_DESCRIPTOR mRegisterAccessDescriptor;

EFI_STATUS EFIAPI Listener(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type,
                           EFI_STATUS_CODE_VALUE Value, UINT32, const EFI_GUID *,
                           const EFI_STATUS_CODE_DATA *Data) {
  TextBuffer Line(mLine, sizeof(mLine));
  if (BuildStatusCodeEvent(Line, Type, Value, Data) != StatusCodeKind::Other) {
    ConsoleLine(Line);
  }
  return EFI_SUCCESS;
}

BOOLEAN ConnectListener(const EFI_PEI_SERVICES **PeiServices) {
  VOID *Found = nullptr;
  EFI_STATUS Status =
      (*PeiServices)->LocatePpi(PeiServices, &gEfiPeiRscHandlerPpiGuid, 0, nullptr, &Found);
  if (!EFI_ERROR(Status) && Found != nullptr) {
    Status = static_cast<EFI_PEI_RSC_HANDLER_PPI *>(Found)->Register(Listener);
    ConsoleNoteStatus("status-code listener registered with the PEI router", Status);
    return !EFI_ERROR(Status);
  }
  if (!EFI_ERROR(
          (*PeiServices)->LocatePpi(PeiServices, &gEfiPeiStatusCodePpiGuid, 0, nullptr, &Found))) {
    ConsoleNote("FAIL: the firmware has a PEI status-code PPI but no router to listen to");
    return FALSE;
  }
  mListenerPpi.ReportStatusCode = Listener;
  mListenerDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                         &gEfiPeiStatusCodePpiGuid, &mListenerPpi};
  Status = (*PeiServices)->InstallPpi(PeiServices, &mListenerDescriptor);
  ConsoleNoteStatus("no PEI status-code router; listener installed as the status-code PPI", Status);
  return !EFI_ERROR(Status);
}

BOOLEAN PublishTscFrequency(const EFI_PEI_SERVICES **PeiServices) {
  const UINT16 TimerPort = Q35PmTimerPort();
  const UINT64 Frequency = TimerPort == 0 ? 0 : MeasureTscAgainstPmTimer(TimerPort);
  if (Frequency == 0) {
    ConsoleNote("FAIL: the ACPI PM timer is off or does not advance");
    return FALSE;
  }
  VOID *Hob = nullptr;
  const EFI_STATUS Status = (*PeiServices)
                                ->CreateHob(PeiServices, EFI_HOB_TYPE_GUID_EXTENSION,
                                            sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT64), &Hob);
  if (!EFI_ERROR(Status)) {
    static_cast<EFI_HOB_GUID_TYPE *>(Hob)->Name = gTscFrequencyTableGuid;
    __builtin_memcpy(static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE), &Frequency,
                     sizeof(Frequency));
  }
  ConsoleNoteStatus("TSC frequency HOB published", Status);
  return !EFI_ERROR(Status);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltQ35PeiPlatformEntry(EFI_PEI_FILE_HANDLE,
                                                      const EFI_PEI_SERVICES **PeiServices) {
  ConsoleNote("q35 PEI platform module started");
  const UINT64 EcamBase = Q35EcamBase();
  if (EcamBase == 0) {
    ConsoleNote("FAIL: the PCI Express window is off (PCIEXBAR of 00:00.0)");
    return EFI_UNSUPPORTED;
  }
  if (!ConnectListener(PeiServices) || !PublishTscFrequency(PeiServices)) {
    return EFI_UNSUPPORTED;
  }
  if (Q35SmbusIoBase() == 0) {
    Q35SetSmbusIoBase(PEI_SMBUS_IO_BASE);
  }
  mRegisterAccessDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                               &gRegisterAccessProtocolGuid, Q35RegisterAccess(EcamBase)};
  const EFI_STATUS Status = (*PeiServices)->InstallPpi(PeiServices, &mRegisterAccessDescriptor);
  ConsoleNoteStatus("register-access PPI installed", Status);
  return Status;
}
