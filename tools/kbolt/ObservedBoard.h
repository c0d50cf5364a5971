// The board hardware the driver sees during a run: the simulated machine or the real one,
// with the run's observers in between. Everything reaches the event sink in the order it happened:
// the status-code listeners' reports and the recorded callouts are passed on before the next
// access, the machine's trace records (ports, configuration, bus) as they come, and busy-wait
// delays are recognised as a TSC reading followed by pauses and further readings with no other
// access in between.
#pragma once

#include <cstddef>
#include <cstdint>

#include "HostPlatform/BoardHardware.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/Trace.h"
#include "tools/kbolt/Events.h"

namespace kbolt::cli {

class ObservedBoard final : public hw::TraceSink,
                            public hw::ComplaintSink,
                            public fw::BoardHardware {
 public:
  ObservedBoard(EventSink &sink, fw::ObservableBoard &inner);
  ~ObservedBoard();
  ObservedBoard(const ObservedBoard &) = delete;
  ObservedBoard &operator=(const ObservedBoard &) = delete;

  // The firmware whose reports and callouts are passed on; set once, before the boot.
  void Watch(fw::Firmware &firmware) { firmware_ = &firmware; }
  // Trace events (io, cfg, delay, bus) on or off.
  void SetTracing(bool on);
  // Also hands every bus phase to `waveform` (traced or not); null: none.
  void SetWaveform(hw::TraceSink *waveform);
  // Ends an open delay and passes on the reports not yet passed on: called before any
  // access other than the TSC and pause, and after each call into the driver.
  void Settle();

  // BoardHardware.
  UINT8 PortRead8(UINT16 port) override;
  VOID PortWrite8(UINT16 port, UINT8 value) override;
  UINT32 PortRead32(UINT16 port) override;
  UINT32 MmioRead(UINTN address, UINT32 width) override;
  VOID MmioWrite(UINTN address, UINT32 width, UINT32 value) override;
  UINT64 ReadTsc() override;
  VOID Pause() override;
  UINT64 ConfigAddress(UINT16 segment, UINT32 configuration_address) override;

  // TraceSink.
  void OnPort(const hw::PortAccess &access) override;
  void OnConfig(const hw::ConfigAccess &access) override;
  void OnBus(const hw::BusEvent &event) override;
  // ComplaintSink: always attached, whatever is traced.
  void OnComplaint(const hw::ModelComplaint &complaint) override;

 private:
  void Drain();
  void EndDelay();

  EventSink &sink_;
  fw::ObservableBoard &inner_;
  fw::Firmware *firmware_ = nullptr;
  bool tracing_ = false;
  hw::TraceSink *waveform_ = nullptr;
  std::size_t reports_delivered_ = 0;
  std::size_t callouts_delivered_ = 0;
  std::size_t misuses_delivered_ = 0;
  bool delay_open_ = false;
  std::uint64_t delay_pauses_ = 0;
  std::uint64_t delay_start_ps_ = 0;
};

}  // namespace kbolt::cli
