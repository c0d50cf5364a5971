// The hardware behind the driver's host backend, as the firmware stand-ins see it: the
// HostHardware accesses, plus where a PCI configuration register lies in memory (what the
// register-access protocol answers).
#pragma once

#include <cstdint>
#include <map>

#include "Platform/Host/HostHardware.h"

namespace kbolt::hw {
class Machine;
class TraceSink;
class ComplaintSink;
}  // namespace kbolt::hw

namespace kbolt::fw {

class BoardHardware : public HostHardware {
 public:
  // Memory address of a configuration register: `configuration_address` is the enhanced
  // configuration layout (register | function << 12 | device << 15 | bus << 20).
  virtual UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) = 0;

 protected:
  ~BoardHardware() = default;
};

// A board whose accesses can be watched while the driver runs: what kbolt's observers sit
// on, whether the simulated machine or the real one is behind it.
class ObservableBoard : public BoardHardware {
 public:
  // Trace records of every port and configuration access (and bus phase, where the wire is
  // seen); null: none.
  virtual void SetTraceSink(kbolt::hw::TraceSink *sink) = 0;
  // Where accesses the board refuses or does not allow go, traced or not.
  virtual void SetComplaintSink(kbolt::hw::ComplaintSink *sink) = 0;
  // The board's clock, in picoseconds.
  virtual UINT64 NowPs() = 0;
  // Around each call into the driver's protocol.
  virtual void BeginCall() {}
  virtual void EndCall() {}
  // The TSC rate a platform module would publish for this board before the driver starts;
  // 0: none (a simulated board's rate comes from its tsc-table line).
  virtual UINT64 PlatformTscHz() { return 0; }

 protected:
  ~ObservableBoard() = default;
};

// The simulated machine of HostPlatform/Hardware.
class MachineHardware final : public ObservableBoard {
 public:
  explicit MachineHardware(kbolt::hw::Machine &machine) : machine_(machine) {}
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

  static constexpr UINT64 kPmTimerBaseRegister = kEcamBase + 0xFA040;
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
