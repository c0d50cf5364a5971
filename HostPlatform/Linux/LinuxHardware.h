// The running Linux system as the board the host build of the driver drives: the real
// SMBus controller and ACPI PM timer behind the same seam the simulated machine sits
// behind. The firmware stand-ins stay the host platform's; only hardware is real.
//
// What the driver reaches:
//   configuration space  device 31 function 4 of segment 0 bus 0 is the real SMBus
//                        function (found by class, wherever it sits): reads of any
//                        register, writes only to the two the driver programs (command
//                        0x04 and host configuration 0x40). Function 0's PM decode
//                        control (0x44) reads as on, and the PM base (function 0 and 2,
//                        0x40) reads as the real PM timer's base: the driver measures the
//                        TSC against the timer the system's ACPI tables name. Nothing else
//                        is routed: reads give all ones, writes are dropped.
//   ports                the controller's 32-byte window and the timer's 4 bytes, granted
//                        with ioperm (or /dev/port). Any other port is refused unreached.
// Every refusal is reported to the complaint sink, traced or not.
#pragma once

#include <csignal>
#include <cstdint>

#include "HostPlatform/BoardHardware.h"
#include "HostPlatform/Linux/LinuxSystem.h"
#include "HostPlatform/Linux/PortGrant.h"
#include "HostPlatform/Linux/SysfsPci.h"

namespace kbolt::linuxhw {

class LinuxHardware final : public fw::ObservableBoard {
 public:
  explicit LinuxHardware(const SystemView &view);
  ~LinuxHardware();
  LinuxHardware(const LinuxHardware &) = delete;
  LinuxHardware &operator=(const LinuxHardware &) = delete;

  // Opens the controller's config file and grants the two port ranges; on failure returns
  // why, with nothing granted (empty: ready).
  std::string Open(const SystemPaths &paths);
  // Opens only the config file: the board then refuses every port (tests).
  std::string OpenConfigOnly(const SystemPaths &paths);

  const SystemView &view() const { return view_; }
  bool through_dev_port() const { return ports_.through_dev_port(); }

  // BoardHardware.
  UINT8 PortRead8(UINT16 port) override;
  VOID PortWrite8(UINT16 port, UINT8 value) override;
  UINT32 PortRead32(UINT16 port) override;
  UINT32 MmioRead(UINTN address, UINT32 width) override;
  VOID MmioWrite(UINTN address, UINT32 width, UINT32 value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;
  UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) override;
  // ObservableBoard.
  void SetTraceSink(kbolt::hw::TraceSink *sink) override { trace_ = sink; }
  void SetComplaintSink(kbolt::hw::ComplaintSink *sink) override { complaints_ = sink; }
  UINT64 NowPs() override;
  // SIGINT and SIGTERM wait while the driver runs a call: one taken mid-transaction would
  // leave the controller claimed, and every later call refused.
  void BeginCall() override;
  void EndCall() override;
  // The TSC against Linux's clock over 20 ms, once: the rate Linux calibrated its own clock
  // by, steady where the driver's 1 ms against the PM timer is not (under emulation the
  // driver's measurement was seen to vary by tens of percent).
  UINT64 PlatformTscHz() override;

 private:
  enum class Target : uint8_t { kSmbus, kPmControl, kPmBase, kNone };
  struct Decoded {
    Target target;
    uint16_t offset;
  };

  Decoded Decode(UINTN address) const;
  bool InWindow(uint16_t port, unsigned bytes) const;
  bool InTimer(uint16_t port, unsigned bytes) const;
  void Refuse(const char *what, uint32_t value);
  void TracePort(bool write, uint16_t port, unsigned width, uint32_t value);
  void TraceConfig(bool write, UINTN address, unsigned width, uint32_t value);

  SystemView view_;
  PciConfigFile config_;
  PortGrant ports_;
  bool ports_granted_ = false;
  kbolt::hw::TraceSink *trace_ = nullptr;
  kbolt::hw::ComplaintSink *complaints_ = nullptr;
  UINT64 tsc_hz_ = 0;
  sigset_t held_{};
  bool holding_ = false;
};

}  // namespace kbolt::linuxhw
