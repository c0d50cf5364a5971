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
//                        is routed: reads give all ones, writes are dropped. A read
//                        of the real function that comes back short is no value: the
//                        board stops there (every later access refused) and the run
//                        ends after the call, as it does for a write that fails and for
//                        a kernel driver bound before the first write.
//   ports                the controller's 32-byte window and the timer's 4 bytes, granted
//                        with ioperm (or /dev/port). Any other port is refused unreached.
// Every refusal is reported to the complaint sink, traced or not.
#pragma once

#include <cstdint>
#include <string>

#include "HostPlatform/BoardHardware.h"
#include "HostPlatform/Linux/LinuxSystem.h"
#include "HostPlatform/Linux/PortGrant.h"
#include "HostPlatform/Linux/SavedConfiguration.h"
#include "HostPlatform/Linux/SysfsPci.h"

namespace kbolt::linuxhw {

class LinuxHardware final : public fw::ObservableBoard {
 public:
  explicit LinuxHardware(const SystemView &view);
  // Puts back the configuration found (Close).
  ~LinuxHardware();
  LinuxHardware(const LinuxHardware &) = delete;
  LinuxHardware &operator=(const LinuxHardware &) = delete;

  // Opens the controller's config file, saves what the driver changes (SavedConfiguration)
  // and starts holding the terminating signals (SignalHold), then grants the two port
  // ranges; on failure returns why, with nothing granted or written (empty: ready).
  std::string Open(const SystemPaths &paths);
  // As Open, without the grant: the board then refuses every port (tests).
  std::string OpenConfigOnly(const SystemPaths &paths);
  // As Open, with `ports` standing in for the grant (tests).
  std::string OpenWithPorts(const SystemPaths &paths, const PortIo &ports);
  // Writes back what was saved, where the run changed it (or a run before it left it
  // changed), removes the record and ends the hold. Once; the destructor calls it.
  void Close();
  // With -f a kernel driver may be bound; without, one found bound before the first
  // configuration write stops the run there.
  void AllowBoundDriver(bool allow) { allow_bound_driver_ = allow; }

  const SystemView &view() const { return view_; }
  bool through_dev_port() const { return grant_.through_dev_port(); }
  // What Open found that the user should hear (a record left by a run that did not end).
  const std::string &notice() const { return notice_; }
  // Why the board stopped reaching the controller (a short read, a failed write, a driver
  // bound meanwhile), or empty.
  const std::string &failure() const { return failure_; }
  // Whether host configuration's SPD write-disable bit reads set: the controller then
  // fails writes to 0x50-0x57 on the bus.
  bool SpdWritesDisabled() const;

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
  // A held signal came, or the board stopped reaching the controller.
  bool MustEnd() override;
  // Says why and after how many calls, puts the configuration back and ends the process:
  // by the held signal, or with exit status 1.
  void End(unsigned calls) override;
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

  std::string OpenConfig(const SystemPaths &paths);
  Decoded Decode(UINTN address, UINT32 width) const;
  bool InWindow(uint16_t port, unsigned bytes) const;
  bool InTimer(uint16_t port, unsigned bytes) const;
  void Refuse(const char *what, uint32_t value);
  void Fail(std::string why);
  bool BeforeFirstWrite();
  std::string PutBack();
  void TracePort(bool write, uint16_t port, unsigned width, uint32_t value);
  void TraceConfig(bool write, UINTN address, unsigned width, uint32_t value, const Decoded &where);

  SystemView view_;
  SystemPaths paths_;
  PciConfigFile config_;
  PortGrant grant_;
  const PortIo *ports_ = nullptr;
  kbolt::hw::TraceSink *trace_ = nullptr;
  kbolt::hw::ComplaintSink *complaints_ = nullptr;
  UINT64 tsc_hz_ = 0;
  bool allow_bound_driver_ = false;
  // Saved before the first write; restored at Close.
  bool saved_ = false;
  ConfigBytes found_;
  // The record was a run's before this one: put it back even if this run writes nothing.
  bool inherited_ = false;
  bool written_ = false;
  std::string notice_;
  std::string failure_;
  std::string real_name_;
};

}  // namespace kbolt::linuxhw
