// The boards the host platform puts behind the driver: the simulated machine, and an empty
// board for tests that do not care about SMBus. Their faces are HostPlatform/BoardHardware.h.
#pragma once

#include <cstdint>
#include <map>

#include "ChipsetPmRegisters.h"
#include "HostPlatform/BoardHardware.h"
#include "PciConfigAddress.h"

namespace kbolt::hw {
class Machine;
}  // namespace kbolt::hw

namespace kbolt::fw {

// The simulated machine of HostPlatform/Hardware. The driver behind it keeps to the
// controllers' IN_USE semaphore, so the machine is told to complain of every register write
// made without the claim (Machine::RequireClaim).
class MachineHardware final : public ObservableBoard {
 public:
  explicit MachineHardware(kbolt::hw::Machine &machine);
  ~MachineHardware() = default;

  UINT8 PortRead8(UINT16 port) override;
  VOID PortWrite8(UINT16 port, UINT8 value) override;
  UINT32 PortRead32(UINT16 port) override;
  UINT32 MmioRead(UINTN address, UINT32 width) override;
  VOID MmioWrite(UINTN address, UINT32 width, UINT32 value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;
  UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) override;
  void SetTraceSink(kbolt::hw::TraceSink *sink) override;
  void SetComplaintSink(kbolt::hw::ComplaintSink *sink) override;
  UINT64 NowPs() override;
  // The machine's per-call faults count calls from here.
  void BeginCall() override;

  kbolt::hw::Machine &machine() { return machine_; }

 private:
  kbolt::hw::Machine &machine_;
};

// A board with nothing on it, for tests that do not care about SMBus: memory reads as
// zeros until written, except the power-management base on device 31 function 2, which
// reads 0x0501 (timer port 0x0508) as firmware before the driver leaves it; ports read as
// zeros except a 32-bit read, which gives an ACPI PM timer (3.579545 MHz, 24 bits) running
// off the TSC (2.5 GHz). Every access moves the TSC on, so busy waits end.
class EmptyBoardHardware final : public BoardHardware {
 public:
  static constexpr UINT64 kTscHz = 2500000000ULL;
  static constexpr UINT64 kPmTimerHz = 3579545ULL;
  static constexpr UINT64 kEcamBase = 0x80000000ULL;
  static constexpr UINT64 kTicksPerAccess = 100;

  static constexpr UINT64 kPmTimerBaseRegister =
      kEcamBase + PciConfigAddress(0, PM_PCI_DEVICE, PM_TIMER_FUNCTION, PM_CFG_BASE);
  static constexpr UINT16 kPmTimerBase = 0x0501;

  EmptyBoardHardware();
  ~EmptyBoardHardware() = default;

  UINT8 PortRead8(UINT16 port) override;
  VOID PortWrite8(UINT16 port, UINT8 value) override;
  UINT32 PortRead32(UINT16 port) override;
  UINT32 MmioRead(UINTN address, UINT32 width) override;
  VOID MmioWrite(UINTN address, UINT32 width, UINT32 value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;
  UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) override;

  const std::map<UINT64, UINT8> &memory() const { return memory_; }
  const std::map<UINT16, UINT8> &ports() const { return ports_; }
  UINT64 tsc() const { return tsc_; }

 private:
  void Tick() { tsc_ += kTicksPerAccess; }

  std::map<UINT64, UINT8> memory_;
  std::map<UINT16, UINT8> ports_;
  UINT64 tsc_ = 0;
};

}  // namespace kbolt::fw
