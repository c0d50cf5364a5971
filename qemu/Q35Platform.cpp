#include "qemu/Q35Platform.h"

#include "ChipsetPmRegisters.h"
#include "PciConfigAddress.h"
#include "SmbusHostRegisters.h"
#include "qemu/PortIo.h"

namespace {

constexpr UINT16 PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr UINT16 PCI_CONFIG_DATA_PORT = 0xCFC;
constexpr UINT8 PCIEXBAR_REGISTER = 0x60;
constexpr UINT32 PM_TIMER_HZ = 3579545;
constexpr UINT32 PM_TIMER_MASK = 0xFFFFFF;
constexpr UINT32 MEASURE_TICKS = PM_TIMER_HZ / 20;
// Far more timer reads than 50 ms can take (one read costs about 100 ns): a timer that
// stands still ends the measurement instead of the run.
constexpr UINT64 MEASURE_READ_LIMIT = 50000000;

constexpr UINT32 Q35_LPC_DEVICE = 31;
constexpr UINT32 Q35_SMBUS_FUNCTION = 3;
constexpr UINT32 Q35_PM_FUNCTION = 0;
static_assert(Q35_LPC_DEVICE == SMBUS_PCI_DEVICE && Q35_LPC_DEVICE == PM_PCI_DEVICE);

UINT64 mEcamBase;
UINTN mRegisterAccessCalls;
REGISTER_ACCESS_PROTOCOL mRegisterAccess;
// What an absent function answers: every configuration register reads all ones.
alignas(4096) UINT8 mAbsentFunction[4096];

// The legacy configuration mechanism: needed once, to find the ECAM window itself.
UINT32 PciCf8Read32(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  PortOut32(PCI_CONFIG_ADDRESS_PORT,
            0x80000000U | (Bus << 16) | (Device << 11) | (Function << 8) | (Register & 0xFC));
  return PortIn32(PCI_CONFIG_DATA_PORT);
}

VOID PciCf8Write32(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register, UINT32 Value) {
  PortOut32(PCI_CONFIG_ADDRESS_PORT,
            0x80000000U | (Bus << 16) | (Device << 11) | (Function << 8) | (Register & 0xFC));
  PortOut32(PCI_CONFIG_DATA_PORT, Value);
}

UINT32 ReadTimer(UINT16 Port) {
  return PortIn32(Port) & PM_TIMER_MASK;
}

VOID EFIAPI UnusedOperation() {}

UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *Record) {
  mRegisterAccessCalls++;
  if (Record == nullptr || Record->Segment != 0 || mEcamBase == 0) {
    for (UINT8 &Byte : mAbsentFunction) {
      Byte = 0xFF;
    }
    return reinterpret_cast<UINTN>(mAbsentFunction);
  }
  PCI_CONFIG_LOCATION Location = PciConfigLocation(Record->ConfigurationAddress);
  // q35's ICH9 has the SMBus controller at function 3 and the PM base in the LPC bridge
  // (function 0); its function 2 is the AHCI controller holding the boot disk, which no
  // request of the driver may reach.
  if (Location.Bus == 0 && Location.Device == Q35_LPC_DEVICE) {
    if (Location.Function == SMBUS_PCI_FUNCTION) {
      Location.Function = Q35_SMBUS_FUNCTION;
    } else if (Location.Function == PM_TIMER_FUNCTION) {
      Location.Function = Q35_PM_FUNCTION;
    }
  }
  return mEcamBase + PciConfigAddress(Location);
}

}  // namespace

UINT64 Q35EcamBase() {
  const UINT64 Low = PciCf8Read32(0, 0, 0, PCIEXBAR_REGISTER);
  const UINT64 High = PciCf8Read32(0, 0, 0, PCIEXBAR_REGISTER + 4);
  if ((Low & 1) == 0) {
    return 0;
  }
  // Bits 2:1 give the window: 256 MB (0), 128 MB (1) or 64 MB (2); the base is aligned to it.
  const UINT64 Length = (Low >> 1) & 3;
  const UINT64 Mask = Length == 1   ? 0xFFF8000000ULL
                      : Length == 2 ? 0xFFFC000000ULL
                                    : 0xFFF0000000ULL;
  return ((High << 32) | Low) & Mask;
}

UINT16 Q35PmTimerPort() {
  const UINT32 Control =
      PciCf8Read32(0, Q35_LPC_DEVICE, PM_LPC_FUNCTION, PM_CFG_ACPI_CONTROL) & 0xFF;
  if ((Control & PM_DECODE_ENABLE) == 0) {
    return 0;
  }
  const UINT32 Base =
      PciCf8Read32(0, Q35_LPC_DEVICE, PM_LPC_FUNCTION, PM_CFG_BASE) & PM_LPC_BASE_MASK;
  return static_cast<UINT16>(Base + PM_TIMER_OFFSET);
}

UINT16 Q35SmbusIoBase() {
  return static_cast<UINT16>(Q35SmbusConfig32(SMB_CFG_IO_BASE) & SMB_IO_BASE_MASK);
}

UINT32 Q35SmbusConfig32(UINT8 Register) {
  return PciCf8Read32(0, Q35_LPC_DEVICE, Q35_SMBUS_FUNCTION, Register);
}

VOID Q35SetSmbusIoBase(UINT16 Base) {
  PciCf8Write32(0, Q35_LPC_DEVICE, Q35_SMBUS_FUNCTION, SMB_CFG_IO_BASE, Base | 1U);
}

UINT64 MeasureTscAgainstPmTimer(UINT16 TimerPort) {
  // Start on a tick edge, so that the window is measured from a known point of the timer.
  const UINT32 First = ReadTimer(TimerPort);
  UINT32 Start = First;
  UINT64 Reads = 0;
  while (Start == First && Reads++ < MEASURE_READ_LIMIT) {
    Start = ReadTimer(TimerPort);
  }
  const UINT64 TscStart = ReadTsc();
  UINT32 Elapsed = 0;
  while (Elapsed < MEASURE_TICKS) {
    if (Reads++ >= MEASURE_READ_LIMIT) {
      return 0;
    }
    Elapsed = (ReadTimer(TimerPort) - Start) & PM_TIMER_MASK;
  }
  const UINT64 TscTicks = ReadTsc() - TscStart;
  return TscTicks * PM_TIMER_HZ / Elapsed;
}

REGISTER_ACCESS_PROTOCOL *Q35RegisterAccess(UINT64 EcamBase) {
  mEcamBase = EcamBase;
  mRegisterAccess.Operation0 = UnusedOperation;
  mRegisterAccess.Operation1 = UnusedOperation;
  mRegisterAccess.Operation2 = UnusedOperation;
  mRegisterAccess.GetRegisterAddress = GetRegisterAddress;
  return &mRegisterAccess;
}

UINTN Q35RegisterAccessCalls() {
  return mRegisterAccessCalls;
}
