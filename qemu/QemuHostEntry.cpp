// The QEMU test host: an EFI application that plays the SMM core for KestrelBolt.efi on
// OVMF, then runs a plan of protocol calls against it and ends QEMU with the verdict.
//
// Order matters: the TSC frequency entry and every SMM stand-in are in place before the
// driver is started, since its start-up steps look each of them up exactly once.
#include "Guid/TscFrequency.h"
#include "Protocol/SmbusHc.h"
#include "TextFormat/EventLines.h"
#include "qemu/DebugConsole.h"
#include "qemu/DriverVolume.h"
#include "qemu/PlanFile.h"
#include "qemu/PlanRunner.h"
#include "qemu/Q35Platform.h"
#include "qemu/SmmCore.h"
#include "qemu/StatusCodeListener.h"
#include "qemu/VolumeFiles.h"

namespace {

constexpr WIDE_PATH DRIVER_PATH(u"\\KestrelBolt.efi");
constexpr WIDE_PATH LOAD_MODE_PATH(u"\\load.txt");
constexpr WIDE_PATH VOLUME_PATH(u"\\KestrelBolt.fv");
constexpr WIDE_PATH FILE_PATH(u"\\KestrelBolt.ffs");

VOID NoteNumber(const CHAR8 *Text, UINT64 Value) {
  CHAR8 Storage[128];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text(Text);
  Note.Unsigned(Value);
  ConsoleNote(Note.Data());
}

// The installed table is a single UINT64 in Hz. InstallConfigurationTable records the pointer and
// makes no copy, so the value lives in a pool block that is not freed here.
VOID PublishTscFrequency(EFI_BOOT_SERVICES *BootServices) {
  const UINT16 TimerPort = Q35PmTimerPort();
  if (TimerPort == 0) {
    FailRun("ACPI PM timer decoding is off (00:1f.0 register 0x44)");
  }
  // The window is at least 3579545 / 20 = 178977 timer ticks, about 50 ms; 150000000 TSC ticks in
  // it would give about 3000000000 Hz.
  const UINT64 Frequency = MeasureTscAgainstPmTimer(TimerPort);
  if (Frequency == 0) {
    FailRun("the ACPI PM timer does not advance");
  }
  NoteNumber("TSC frequency (Hz, measured against the PM timer): ", Frequency);
  VOID *Table = nullptr;
  EFI_STATUS Status = BootServices->AllocatePool(EfiBootServicesData, sizeof(UINT64), &Table);
  if (EFI_ERROR(Status)) {
    FailRunStatus("no pool for the TSC frequency table", Status);
  }
  *static_cast<UINT64 *>(Table) = Frequency;
  Status = BootServices->InstallConfigurationTable(&gTscFrequencyTableGuid, Table);
  if (EFI_ERROR(Status)) {
    FailRunStatus("InstallConfigurationTable(TSC frequency)", Status);
  }
}

// \load.txt holding "volume" (line ends aside) loads the driver from
// KestrelBolt.fv; without the file it is loaded from a memory buffer.
BOOLEAN LoadFromVolume(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices) {
  UINT8 *Mode = nullptr;
  UINTN ModeSize = 0;
  const EFI_STATUS Status =
      ReadVolumeFile(ImageHandle, BootServices, LOAD_MODE_PATH.Text, &Mode, &ModeSize);
  // Only a missing file selects the memory buffer. Any other read error ends the run, so that a
  // bad volume does not silently change the way the driver is loaded.
  if (Status == EFI_NOT_FOUND) {
    return FALSE;
  }
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot read \\load.txt from the boot volume", Status);
  }
  // "volume" followed by CR and LF is 8 bytes and shrinks to 6, which matches. A trailing space
  // stays and fails the match, and so does an empty file, whose Length is 0.
  UINTN Length = ModeSize;
  while (Length > 0 && (Mode[Length - 1] == '\n' || Mode[Length - 1] == '\r')) {
    Length--;
  }
  const CHAR8 Volume[] = "volume";
  // sizeof counts the terminating null, so the length to match is 7 - 1 = 6. The loop runs only
  // when the lengths agree, which keeps both indexes in range.
  BOOLEAN Match = Length == sizeof(Volume) - 1;
  for (UINTN Index = 0; Match && Index < Length; Index++) {
    Match = Mode[Index] == Volume[Index];
  }
  BootServices->FreePool(Mode);
  if (!Match) {
    FailRun("\\load.txt holds something other than \"volume\"");
  }
  return TRUE;
}

// A failed read ends the run, so callers use *Data and *Size without a check of their own. The
// bytes stay allocated for as long as LoadDriver's callees need them.
VOID ReadBuilt(EFI_HANDLE ImageHandle, EFI_BOOT_SERVICES *BootServices, const CHAR16 *Path,
               const CHAR8 *Failure, const UINT8 **Data, UINTN *Size) {
  UINT8 *Bytes = nullptr;
  const EFI_STATUS Status = ReadVolumeFile(ImageHandle, BootServices, Path, &Bytes, Size);
  if (EFI_ERROR(Status)) {
    FailRunStatus(Failure, Status);
  }
  *Data = Bytes;
}

// Loads the driver but does not start it. Both ways need the .efi image; the volume way also reads
// the .fv and .ffs files and passes all three on to LoadDriverFromVolume.
EFI_HANDLE LoadDriver(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, BOOLEAN FromVolume) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  BUILT_DRIVER_FILES Built = {};
  ReadBuilt(ImageHandle, BootServices, DRIVER_PATH.Text,
            "cannot read \\KestrelBolt.efi from the boot volume", &Built.Image, &Built.ImageSize);
  EFI_HANDLE DriverHandle = nullptr;
  if (!FromVolume) {
    // With a source buffer given, the firmware takes the image from memory and needs no device
    // path; FALSE says that the request does not come from the boot manager.
    const EFI_STATUS Status =
        BootServices->LoadImage(FALSE, ImageHandle, nullptr, const_cast<UINT8 *>(Built.Image),
                                Built.ImageSize, &DriverHandle);
    if (EFI_ERROR(Status)) {
      FailRunStatus("LoadImage(KestrelBolt.efi)", Status);
    }
    return DriverHandle;
  }
  ReadBuilt(ImageHandle, BootServices, VOLUME_PATH.Text,
            "cannot read \\KestrelBolt.fv from the boot volume", &Built.Volume, &Built.VolumeSize);
  ReadBuilt(ImageHandle, BootServices, FILE_PATH.Text,
            "cannot read \\KestrelBolt.ffs from the boot volume", &Built.File, &Built.FileSize);
  const DRIVER_VOLUME_RESULT Result =
      LoadDriverFromVolume(ImageHandle, SystemTable, Built, &DriverHandle);
  // Failure decides whether loading failed, and Status only adds detail: when Status is not an
  // error, the text is reported alone.
  if (Result.Failure != nullptr && EFI_ERROR(Result.Status)) {
    FailRunStatus(Result.Failure, Result.Status);
  }
  if (Result.Failure != nullptr) {
    FailRun(Result.Failure);
  }
  return DriverHandle;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI KboltQemuHostEntry(EFI_HANDLE ImageHandle,
                                                EFI_SYSTEM_TABLE *SystemTable) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  // The boot manager arms a five-minute watchdog for boot options; the runner's own
  // timeout bounds the run instead.
  BootServices->SetWatchdogTimer(0, 0, 0, nullptr);
  ConsoleNote("test host started");

  // The plan and \load.txt are checked first, so a bad input file ends the run before the timer is
  // measured or any protocol is installed.
  UINTN Calls = 0;
  PlanLines &Plan = OpenPlanFile(ImageHandle, BootServices, &Calls);
  const BOOLEAN FromVolume = LoadFromVolume(ImageHandle, BootServices);

  const UINT64 EcamBase = Q35EcamBase();
  if (EcamBase == 0) {
    FailRun("the PCI Express window is off (PCIEXBAR of 00:00.0)");
  }
  PublishTscFrequency(BootServices);

  EFI_STATUS Status = SmmCoreStart(BootServices);
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot set up the SMM stand-ins", Status);
  }
  Status = SmmCoreInstall(gRegisterAccessProtocolGuid, Q35RegisterAccess(EcamBase));
  // The second install is tried only after the first succeeded, so the one check below reports
  // whichever failed.
  if (!EFI_ERROR(Status)) {
    Status = SmmCoreInstall(gEfiSmmStatusCodeProtocolGuid, StatusCodeListener());
  }
  if (EFI_ERROR(Status)) {
    FailRunStatus("cannot fill the SMM protocol database", Status);
  }

  EFI_HANDLE DriverHandle = LoadDriver(ImageHandle, SystemTable, FromVolume);
  Status = BootServices->StartImage(DriverHandle, nullptr, nullptr);
  // The boot event is printed before Status is checked, so a driver that fails to start still
  // leaves its event line ahead of the failure.
  CHAR8 Storage[128];
  TextBuffer Event(Storage, sizeof(Storage));
  BuildBootEvent(Event, Status);
  ConsoleLine(Event);
  if (EFI_ERROR(Status)) {
    FailRunStatus("the driver's entry point failed", Status);
  }
  auto *Smbus = static_cast<EFI_SMBUS_HC_PROTOCOL *>(SmmCoreLocate(gEfiSmmSmbusProtocolGuid));
  if (Smbus == nullptr) {
    FailRun("the driver installed no SMBus protocol in the SMM database");
  }

  // FALSE means that a line could not be read or was too long. The status of a driver call goes
  // into its event line and does not change this result, so PASS says that the plan ran through,
  // not that each call succeeded.
  if (!RunPlan(Plan, Smbus)) {
    FailRun("the plan could not be read to its end");
  }

  // Read after the last call, so the counts cover start-up and plan together. They are printed for
  // information and do not affect the verdict.
  NoteNumber("SMM pool blocks in use: ", SmmPoolBlocksInUse());
  NoteNumber("SMM pool allocations refused: ", SmmPoolFailures());
  NoteNumber("register-access requests: ", Q35RegisterAccessCalls());
  NoteNumber("other status codes: ", StatusCodeOtherReports());
  ConsoleNote("PASS: plan ran to the end");
  EndRun(RUN_PASS);
}
