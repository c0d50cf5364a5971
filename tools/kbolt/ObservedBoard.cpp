/*
 * Forwards the driver's hardware accesses to the inner board and reports what happens around them.
 * Port and MMIO accesses call Settle first, so a finished delay and waiting firmware reports reach
 * the sink ahead of the records the access itself causes. The inner board calls back through the
 * On... methods while it works. TSC readings and pauses take another path, which gathers them into
 * one delay.
 */
#include "tools/kbolt/ObservedBoard.h"

#include "HostPlatform/Hardware/VirtualClock.h"
#include "Platform/Host/HostHardware.h"

namespace kbolt::cli {

ObservedBoard::ObservedBoard(EventSink &sink, fw::ObservableBoard &inner)
    : sink_(sink), inner_(inner) {
  // Complaints stay attached for the object's whole life, while the trace sink is attached only
  // when SetTracing finds a use for it.
  inner_.SetComplaintSink(this);
}

// The inner board must outlive this object, and it holds plain pointers to it that have to be
// withdrawn here. The host hardware is detached only if it is still this board, so one attached
// later stays in place.
ObservedBoard::~ObservedBoard() {
  inner_.SetComplaintSink(nullptr);
  if (HostAttachedHardware() == this) {
    HostAttachHardware(nullptr);
  }
  if (tracing_ || waveform_ != nullptr) {
    inner_.SetTraceSink(nullptr);
  }
}

void ObservedBoard::SetTracing(bool on) {
  tracing_ = on;
  inner_.SetTraceSink(tracing_ || waveform_ != nullptr ? this : nullptr);
}

void ObservedBoard::SetWaveform(hw::TraceSink *waveform) {
  waveform_ = waveform;
  // Runs the attachment choice again with the tracing flag unchanged: a waveform alone is enough
  // to keep the trace sink attached.
  SetTracing(tracing_);
}

// Reports of the status-code listeners and callouts not yet passed on, in the order
// delivered.
void ObservedBoard::Drain() {
  if (firmware_ == nullptr) {
    return;
  }
  const auto &events = firmware_->listener().events();
  // The counter persists between calls, so each report is handled once; this relies on the list
  // only growing. Reports of other kinds are counted but not emitted.
  for (; reports_delivered_ < events.size(); ++reports_delivered_) {
    const fw::StatusCodeEvent &e = events[reports_delivered_];
    if (e.kind == fw::StatusCodeKind::kAssert) {
      sink_.Emit(AssertEvent{e.file, e.line, e.expression});
    } else if (e.kind == fw::StatusCodeKind::kDebug) {
      sink_.Emit(DebugEvent{e.level, e.message});
    }
  }
  const auto &misuses = firmware_->misuses();
  for (; misuses_delivered_ < misuses.size(); ++misuses_delivered_) {
    sink_.Emit(FirmwareMisuseEvent{misuses[misuses_delivered_]});
  }
  const auto &callouts = firmware_->recorder().callouts();
  for (; callouts_delivered_ < callouts.size(); ++callouts_delivered_) {
    sink_.Emit(
        CalloutEvent{callouts[callouts_delivered_].name, callouts[callouts_delivered_].detail});
  }
}

void ObservedBoard::OnComplaint(const hw::ModelComplaint &complaint) {
  EndDelay();
  Drain();
  sink_.Emit(
      ModelComplaintEvent{complaint.kind, complaint.instance, complaint.what, complaint.value});
}

void ObservedBoard::EndDelay() {
  // A TSC reading with no pause after it is not a wait and gives no event. The time is rounded
  // down to whole microseconds, so 2.5 us is shown as 2. The state is cleared below even when
  // nothing is emitted.
  if (delay_open_ && delay_pauses_ > 0 && tracing_) {
    sink_.Emit(DelayEvent{(inner_.NowPs() - delay_start_ps_) / hw::kPicosPerMicro});
  }
  delay_open_ = false;
  delay_pauses_ = 0;
}

void ObservedBoard::Settle() {
  EndDelay();
  Drain();
}

UINT8 ObservedBoard::PortRead8(UINT16 port) {
  Settle();
  return inner_.PortRead8(port);
}

VOID ObservedBoard::PortWrite8(UINT16 port, UINT8 value) {
  Settle();
  inner_.PortWrite8(port, value);
}

UINT32 ObservedBoard::PortRead32(UINT16 port) {
  Settle();
  return inner_.PortRead32(port);
}

UINT32 ObservedBoard::MmioRead(UINTN address, UINT32 width) {
  Settle();
  return inner_.MmioRead(address, width);
}

VOID ObservedBoard::MmioWrite(UINTN address, UINT32 width, UINT32 value) {
  Settle();
  inner_.MmioWrite(address, width, value);
}

UINT64 ObservedBoard::ReadTsc() {
  // Only the first reading opens the delay and fixes its start; later readings in the same polling
  // loop leave it alone, so the loop becomes one DelayEvent.
  if (!delay_open_) {
    Drain();
    delay_open_ = true;
    delay_pauses_ = 0;
    delay_start_ps_ = inner_.NowPs();
  }
  return inner_.ReadTsc();
}

VOID ObservedBoard::Pause() {
  // A pause with no TSC reading before it has no start time to measure from, so it is forwarded
  // without being counted.
  if (delay_open_) {
    ++delay_pauses_;
  }
  inner_.Pause();
}

// Does not call Settle, so it leaves an open delay running.
UINT64 ObservedBoard::ConfigAddress(UINT16 segment, UINT32 configuration_address) {
  return inner_.ConfigAddress(segment, configuration_address);
}

void ObservedBoard::OnPort(const hw::PortAccess &a) {
  // Needed because a waveform without tracing also attaches this sink, and port records must then
  // be dropped.
  if (!tracing_) {
    return;
  }
  sink_.Emit(IoEvent{a.write, a.port, a.offset, a.value, static_cast<uint8_t>(a.width_bits),
                     a.instance >= 0, a.reg});
}

void ObservedBoard::OnConfig(const hw::ConfigAccess &a) {
  if (!tracing_) {
    return;
  }
  sink_.Emit(CfgEvent{a.write, static_cast<uint8_t>(a.width_bits), a.address, a.value, a.shown_at});
}

void ObservedBoard::OnBus(const hw::BusEvent &e) {
  if (waveform_ != nullptr) {
    waveform_->OnBus(e);
  }
  if (tracing_) {
    sink_.Emit(e);
  }
}

}  // namespace kbolt::cli
