#include "DebugLib.h"
#include "Library/TscTimerLib/TscTimerLib.h"
#include "Library/TscTimerLib/TscTimerState.h"
#include "Platform/BaseLib.h"
#include "Platform/ConfigurationTable.h"
#include "Platform/HobLib.h"
#include "Platform/IoLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"
#include "Platform/PciExpressLib.h"
#include "Platform/ServiceTables.h"

MODULE_STATE UINT64 mTscFrequency;
MODULE_STATE static BOOLEAN mTscFrequencyMeasured;

namespace {

constexpr UINTN PM_ENABLE_REGISTER =
    PCI_EXPRESS_LIB_ADDRESS(0, PM_PCI_DEVICE, PM_LPC_FUNCTION, PM_CFG_ACPI_CONTROL);
constexpr UINTN PM_PROGRAMMED_BASE_REGISTER =
    PCI_EXPRESS_LIB_ADDRESS(0, PM_PCI_DEVICE, PM_LPC_FUNCTION, PM_CFG_BASE);
constexpr UINTN PM_TIMER_BASE_REGISTER =
    PCI_EXPRESS_LIB_ADDRESS(0, PM_PCI_DEVICE, PM_TIMER_FUNCTION, PM_CFG_BASE);
// The elapsed count is taken modulo 2^24, so the arithmetic holds for 24- and 32-bit timers.
constexpr UINT32 PM_ELAPSED_SIGN = 0x800000;

// The timer's 32-bit port lies 8 above the base. A base of 0 is a register nobody
// programmed, and one whose timer port would wrap past 0xFFFF (an all-ones register reads
// as base 0xFFFC) lands on port 0 upwards: both would make the measurement read the legacy
// DMA registers, whose reads have side effects.
constexpr UINT16 PM_BASE_HIGHEST = 0xFFFF - PM_TIMER_OFFSET - 3;

BOOLEAN PlausibleTscFrequency(UINT64 Frequency) {
  return Frequency >= TSC_FREQUENCY_MIN && Frequency <= TSC_FREQUENCY_MAX;
}

UINT64 MeasureAgainstPmTimer(BOOLEAN &Guessed) {
  Guessed = TRUE;
  if ((PciExpressRead8(PM_ENABLE_REGISTER) & PM_DECODE_ENABLE) == 0) {
    PciExpressWrite16(PM_PROGRAMMED_BASE_REGISTER, PM_BASE_DEFAULT);
    PciExpressOr8(PM_ENABLE_REGISTER, PM_DECODE_ENABLE);
  }
  const UINT16 Base = static_cast<UINT16>(PciExpressRead16(PM_TIMER_BASE_REGISTER) & PM_BASE_MASK);
  if (Base == 0 || Base > PM_BASE_HIGHEST) {
    return TSC_FALLBACK_FREQUENCY;
  }
  const UINTN Port = Base + PM_TIMER_OFFSET;
  const UINT32 Start = IoRead32(Port);
  const UINT64 T0 = AsmReadTsc();
  for (UINT32 Reading = 0; Reading < TSC_MEASURE_READ_LIMIT; Reading++) {
    const UINT32 Now = IoRead32(Port);
    if (((Start + (PM_TICKS_PER_MILLISECOND - 1) - Now) & PM_ELAPSED_SIGN) != 0) {
      // A TSC that stood still (0 Hz) or ran implausibly gives no rate to wait by.
      const UINT64 Measured = MultU64x64(AsmReadTsc() - T0, 1000);
      if (!PlausibleTscFrequency(Measured)) {
        return TSC_FALLBACK_FREQUENCY;
      }
      Guessed = FALSE;
      return Measured;
    }
    if (AsmReadTsc() - T0 > TSC_MEASURE_TICK_LIMIT) {
      break;
    }
    CpuPause();
  }
  return TSC_FALLBACK_FREQUENCY;
}

// The rate an earlier phase published in the HOB list (the PEI module's HOB), or 0.
UINT64 PublishedInHob() {
  VOID *Hob = GetFirstGuidHob(&gTscFrequencyTableGuid);
  if (Hob == nullptr || GetHobLength(Hob) < sizeof(EFI_HOB_GUID_TYPE) + sizeof(UINT64)) {
    return 0;
  }
  UINT64 Frequency;
  CopyMem(&Frequency, GetGuidHobData(Hob), sizeof(Frequency));
  return PlausibleTscFrequency(Frequency) ? Frequency : 0;
}

}  // namespace

UINT64 MeasureTscFrequency() {
  BOOLEAN Guessed;
  return MeasureAgainstPmTimer(Guessed);
}

EFI_STATUS TscFrequencyInit() {
  // The HOB holds the rate PEI measured, before any of this boot's other modules: every
  // later phase takes that one, so that the whole boot waits by one rate.
  const UINT64 FromHob = PublishedInHob();
  if (FromHob != 0) {
    mTscFrequency = FromHob;
    return EFI_SUCCESS;
  }
  UINT64 *TscFrequency = nullptr;
  EFI_STATUS Status = EfiGetSystemConfigurationTable(&gTscFrequencyTableGuid,
                                                     reinterpret_cast<VOID **>(&TscFrequency));
  if (!EFI_ERROR(Status)) {
    ASSERT_NOT_NULL(TscFrequency);
    // An entry without a table, or with a rate no TSC has, gives nothing to wait by:
    // measure, and leave the entry, which is another module's, alone.
    mTscFrequency = TscFrequency != nullptr && PlausibleTscFrequency(*TscFrequency)
                        ? *TscFrequency
                        : MeasureTscFrequency();
    return EFI_SUCCESS;
  }

  // Without boot services (PEI) there is no table to publish in: the rate is only
  // measured, and the phase's own module publishes it where later phases look.
  BOOLEAN Guessed;
  if (gBS == nullptr && gST == nullptr) {
    mTscFrequency = MeasureAgainstPmTimer(Guessed);
    mTscFrequencyMeasured = !Guessed;
    return EFI_SUCCESS;
  }
  TscFrequency = nullptr;
  Status = gBS != nullptr ? gBS->AllocatePool(EfiBootServicesData, sizeof(UINT64),
                                              reinterpret_cast<VOID **>(&TscFrequency))
                          : EFI_OUT_OF_RESOURCES;
  ASSERT_EFI_ERROR(Status);
  const UINT64 Measured = MeasureAgainstPmTimer(Guessed);
  mTscFrequencyMeasured = !Guessed;
  if (EFI_ERROR(Status) || TscFrequency == nullptr) {
    mTscFrequency = Measured;
    return EFI_SUCCESS;
  }
  // A guess is good enough for this driver's own waits, but later modules would take a
  // published value as measured: only a real measurement is published.
  if (Guessed) {
    Status = gBS->FreePool(TscFrequency);
    ASSERT_EFI_ERROR(Status);
    mTscFrequency = Measured;
    return EFI_SUCCESS;
  }
  *TscFrequency = Measured;
  // Publishing only saves later modules a measurement; a failure changes nothing here. The
  // installation runs other modules' notifications and the entry is ordinary boot-services
  // memory: the driver keeps what it measured, never what the entry holds afterwards.
  gBS->InstallConfigurationTable(&gTscFrequencyTableGuid, TscFrequency);
  mTscFrequency = Measured;
  return EFI_SUCCESS;
}

UINT64 QueryTscFrequency() {
  return mTscFrequency;
}

BOOLEAN TscFrequencyMeasured() {
  return mTscFrequencyMeasured;
}
