// The faces of a board behind the driver's host backend, as the firmware stand-ins and the
// tools see it: the HostHardware accesses, where a PCI configuration register lies in
// memory (what the register-access protocol answers), and what observers watch. The
// simulated machine (HostPlatform/Firmware/HardwareAdapters.h) and the real Linux system
// (HostPlatform/Linux/LinuxHardware.h) both stand behind them.
#pragma once

#include "Platform/Host/HostHardware.h"

namespace kbolt::hw {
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
  // Asked after each call's event is out: whether the run must end here (a real board that
  // took a signal, or can no longer reach its controller safely).
  virtual bool MustEnd() { return false; }
  // Ends it, having said why and put the board back; `calls` is how many completed.
  virtual void End(unsigned calls) { (void)calls; }
  // The TSC rate a platform module would publish for this board before the driver starts;
  // 0: none (a simulated board's rate comes from its tsc-table line).
  virtual UINT64 PlatformTscHz() { return 0; }

 protected:
  ~ObservableBoard() = default;
};

}  // namespace kbolt::fw
