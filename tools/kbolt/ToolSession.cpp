/*
 * Boots one driver and runs tool commands on it in turn, with one routing sink between the runner
 * and whichever view is wanted. The runner is built once on that sink, so each command changes its
 * output by re-pointing the route, not by rebuilding the runner. Start has to return kExitOk
 * before Run is called, since Run uses the runner and the view that Start sets up. Finish comes
 * last because it destroys the runner.
 */
#include "tools/kbolt/ToolSession.h"

#include "Library/TscTimerLib/TscTimerLib.h"
#include "tools/kbolt/BootFoldSink.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/I2cTools.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/RunFiles.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

// Swallows what the i2c-tools views do not show.
class QuietSink final : public EventSink {
 public:
  void Emit(const Event &) override {}
};

// Passes the events to whichever view the current command asked for.
class RouteSink final : public EventSink {
 public:
  explicit RouteSink(EventSink &target) : target_(&target) {}
  void Emit(const Event &event) override { target_->Emit(event); }
  void Finish() override { target_->Finish(); }
  void To(EventSink &target) {
    if (&target != target_) {
      // The old view is finished before the switch, so what it still holds comes out ahead of the
      // new view's output. Run finishes the route too, so a sink can get Finish more than once and
      // has to tolerate it.
      target_->Finish();
      target_ = &target;
    }
  }

 private:
  EventSink *target_;
};

}  // namespace

// Member order matters: folded is built on traced and route on quiet, and the runner, declared
// after the sinks, board and waveform it is given, is destroyed before them.
struct ToolSession::Impl {
  Impl(std::ostream &out_stream, std::ostream &err_stream)
      : out(out_stream), err(err_stream), traced(err_stream, true), folded(traced), route(quiet) {}

  std::ostream &out;
  std::ostream &err;
  SessionOptions options;
  std::optional<Board> board;
  WaveformFile waveform;
  QuietSink quiet;
  HumanSink traced;
  BootFoldSink folded;
  std::unique_ptr<JsonSink> json;
  RouteSink route;
  std::unique_ptr<Runner> runner;
  // Where the commands' views go: standard error when the waveform has standard output.
  std::ostream *view = nullptr;
  // A stream with no buffer: whatever is written to it is dropped.
  std::ostream discard{nullptr};
};

ToolSession::ToolSession(std::ostream &out, std::ostream &err)
    : impl_(std::make_unique<Impl>(out, err)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
ToolSession::~ToolSession() = default;

int ToolSession::Start(const SessionOptions &options) {
  Impl &s = *impl_;
  s.options = options;
  s.board = LoadBoard(
      options.board, s.err,
      options.hardware != nullptr ? ScenarioTarget::kRealHardware : ScenarioTarget::kModel);
  if (!s.board) {
    return kExitBadInput;
  }
  if (!s.waveform.Open(options.vcd, s.out, s.err)) {
    return kExitBadInput;
  }
  s.view = s.waveform.to_output() ? &s.err : &s.out;
  s.json = std::make_unique<JsonSink>(*s.view);
  // JSON wins over the full boot trace, which wins over the folded one.
  EventSink &boot_view = options.json         ? static_cast<EventSink &>(*s.json)
                         : options.trace_boot ? static_cast<EventSink &>(s.traced)
                         : options.trace      ? static_cast<EventSink &>(s.folded)
                                              : static_cast<EventSink &>(s.quiet);
  s.route.To(boot_view);
  s.runner = std::make_unique<Runner>(
      s.board->setup, s.route, RunOptions{options.trace, s.waveform.stream(), options.hardware});
  const uint64_t status = s.runner->Boot();
  if (options.trace && !options.trace_boot && !options.json) {
    s.traced.Finish();
    s.err << "boot: " << EfiStatusName(status) << ", " << s.folded.folded_accesses()
          << " accesses, TSC rate " << QueryTscFrequency() << " Hz; --trace-boot to see them\n";
  }
  if (status != 0) {
    s.err << "kbolt: the driver did not start on this board (SmbusImageEntry returned "
          << EfiStatusName(status) << ")\n";
    return kExitFailed;
  }
  // Arming waits for a successful boot, so no fault is spent on the boot's own transfers.
  for (const FaultAction &fault : s.board->faults) {
    s.runner->Arm(fault);
  }
  for (const FaultAction &fault : options.faults) {
    s.runner->Arm(fault);
  }
  return kExitOk;
}

int ToolSession::Run(const ToolCommand &command, unsigned line) {
  Impl &s = *impl_;
  const bool json = command.json || s.options.json;
  const bool trace = command.trace || s.options.trace;
  s.route.To(json    ? static_cast<EventSink &>(*s.json)
             : trace ? static_cast<EventSink &>(s.traced)
                     : static_cast<EventSink &>(s.quiet));
  s.runner->SetTrace(trace);
  if (line != 0) {
    s.route.Emit(LineEvent{line});
  }
  for (const FaultAction &fault : command.faults) {
    s.runner->Arm(fault);
  }
  // With JSON the text view is discarded to keep it out of the event lines; messages still reach
  // err.
  const int code = RunToolCommand(*s.runner, command, json ? s.discard : *s.view, s.err);
  s.route.Finish();
  // What the command put on the wire is in the file before the next one is waited for,
  // so a shell's waveform can be read as it runs, and a signal loses none of it.
  s.runner->WriteWaveform();
  return code;
}

int ToolSession::Finish(int code) {
  Impl &s = *impl_;
  s.runner.reset();  // completes the waveform
  s.route.Finish();
  // Close stands first in the condition so that it runs whatever the code is; an earlier failure
  // code is kept.
  if (!s.waveform.Close(s.err) && code == kExitOk) {
    return kExitFailed;
  }
  return code;
}

}  // namespace kbolt::cli
