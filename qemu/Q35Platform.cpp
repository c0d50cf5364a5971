#include "qemu/Q35Platform.h"

#include "qemu/PortIo.h"

namespace {

constexpr UINT16 PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr UINT16 PCI_CONFIG_DATA_PORT = 0xCFC;
constexpr UINT8 PCIEXBAR_REGISTER = 0x60;
constexpr UINT8 LPC_PMBASE_REGISTER = 0x40;
constexpr UINT8 LPC_ACPI_CONTROL_REGISTER = 0x44;
constexpr UINT8 LPC_ACPI_ENABLE = 0x80;
constexpr UINT8 SMBUS_IO_BASE_REGISTER = 0x20;
constexpr UINT32 PM_TIMER_HZ = 3579545;
constexpr UINT32 PM_TIMER_MASK = 0xFFFFFF;
constexpr UINT32 MEASURE_TICKS = PM_TIMER_HZ / 20;
// Far more timer reads than 50 ms can take (one read costs about 100 ns): a timer that
// stands still ends the measurement instead of the run.
constexpr UINT64 MEASURE_READ_LIMIT = 50000000;

constexpr UINT32 Q35_LPC_DEVICE = 31;
constexpr UINT32 DRIVER_SMBUS_FUNCTION = 4;
constexpr UINT32 Q35_SMBUS_FUNCTION = 3;
constexpr UINT32 DRIVER_PM_FUNCTION = 2;
constexpr UINT32 Q35_PM_FUNCTION = 0;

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
  const UINT32 Address = Record->ConfigurationAddress & 0x0FFFFFFF;
  const UINT32 Register = Address & 0xFFF;
  UINT32 Function = (Address >> 12) & 0x7;
  const UINT32 Device = (Address >> 15) & 0x1F;
  const UINT32 Bus = (Address >> 20) & 0xFF;
  // q35's ICH9 has the SMBus controller at function 3 and the PM base in the LPC bridge
  // (function 0); its function 2 is the AHCI controller holding the boot disk, which no
  // request of the driver may reach.
  if (Bus == 0 && Device == Q35_LPC_DEVICE) {
    if (Function == DRIVER_SMBUS_FUNCTION) {
      Function = Q35_SMBUS_FUNCTION;
    } else if (Function == DRIVER_PM_FUNCTION) {
      Function = Q35_PM_FUNCTION;
    }
  }
  return mEcamBase + ((Bus << 20) | (Device << 15) | (Function << 12) | Register);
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
  const UINT32 Control = PciCf8Read32(0, Q35_LPC_DEVICE, 0, LPC_ACPI_CONTROL_REGISTER) & 0xFF;
  if ((Control & LPC_ACPI_ENABLE) == 0) {
    return 0;
  }
  const UINT32 Base = PciCf8Read32(0, Q35_LPC_DEVICE, 0, LPC_PMBASE_REGISTER) & 0xFF80;
  return static_cast<UINT16>(Base + 8);
}

UINT16 Q35SmbusIoBase() {
  return static_cast<UINT16>(Q35SmbusConfig32(SMBUS_IO_BASE_REGISTER) & 0xFFE0);
}

UINT32 Q35SmbusConfig32(UINT8 Register) {
  return PciCf8Read32(0, Q35_LPC_DEVICE, Q35_SMBUS_FUNCTION, Register);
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
