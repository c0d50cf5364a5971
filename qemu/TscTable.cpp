/*
 * Measures the TSC rate and leaves it for later modules as a UINT64 in the UEFI configuration
 * table.
 */
#include "qemu/TscTable.h"

#include "Guid/TscFrequency.h"
#include "qemu/DebugConsole.h"
#include "qemu/Q35Platform.h"

BOOLEAN PublishQ35TscFrequencyTable(EFI_BOOT_SERVICES *BootServices) {
  const UINT16 TimerPort = Q35PmTimerPort();
  // A port of 0 skips the measurement, so both failures meet in the one test for frequency 0.
  const UINT64 Frequency = TimerPort == 0 ? 0 : MeasureTscAgainstPmTimer(TimerPort);
  if (Frequency == 0) {
    ConsoleNote("FAIL: the ACPI PM timer is off or does not advance");
    return FALSE;
  }
  VOID *Table = nullptr;
  // The configuration table keeps only the pointer, so the value needs pool memory that outlives
  // this call.
  EFI_STATUS Status = BootServices->AllocatePool(EfiBootServicesData, sizeof(UINT64), &Table);
  if (!EFI_ERROR(Status)) {
    *static_cast<UINT64 *>(Table) = Frequency;
    Status = BootServices->InstallConfigurationTable(&gTscFrequencyTableGuid, Table);
  }
  CHAR8 Storage[128];
  TextBuffer Note(Storage, sizeof(Storage));
  Note.Text("TSC frequency (Hz, measured against the PM timer): ");
  Note.Unsigned(Frequency);
  ConsoleNote(Note.Data());
  ConsoleNoteStatus("TSC frequency table published", Status);
  return !EFI_ERROR(Status);
}
