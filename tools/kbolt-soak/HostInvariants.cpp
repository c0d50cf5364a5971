#include "tools/kbolt-soak/HostInvariants.h"

#include <chrono>
#include <string>
#include <variant>

#include "HostPlatform/Firmware/Names.h"
#include "SmbusExecuteContract.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::soak {
namespace {

constexpr uint64_t kPicosPerMicro = 1000000;
// One poll: the status read (I/O base and port, 1.2 us on the board) and its pause of
// SMB_POLL_STALL_US, which the TSC loop overshoots by at most one step and the measured
// frequency's error; 15 us leaves room for both.
constexpr uint64_t kPollPicos = 15 * kPicosPerMicro;
// The transfers and register accesses of three attempts of the longest call, a 256-byte
// read at 100 kHz (23.4 ms on the bus), with room to spare.
constexpr uint64_t kTransferPicos = 100000 * kPicosPerMicro;

// Passes every event on to the JSON writer and checks the ones an invariant speaks of.
class InvariantSink final : public cli::EventSink {
 public:
  InvariantSink(const std::string &file, std::ostream &events, std::ostream &problems,
                HostSoakReport &report)
      : file_(file), json_(events), problems_(problems), report_(report) {}

  void Emit(const cli::Event &event) override {
    json_.Emit(event);
    if (const auto *line = std::get_if<cli::LineEvent>(&event)) {
      line_ = line->line;
    } else if (const auto *call = std::get_if<cli::ExecuteEvent>(&event)) {
      OnExecute(*call);
    } else if (std::holds_alternative<cli::UnsupportedEvent>(event)) {
      ++report_.calls;
    } else if (const auto *callout = std::get_if<cli::CalloutEvent>(&event)) {
      Problem("callout " + callout->service + " " + callout->detail);
    } else if (const auto *complaint = std::get_if<cli::ModelComplaintEvent>(&event)) {
      Problem("model-complaint " + complaint->what);
    } else if (const auto *misuse = std::get_if<cli::FirmwareMisuseEvent>(&event)) {
      Problem("firmware-misuse " + misuse->what);
    }
  }
  void Finish() override { json_.Finish(); }

  void Problem(const std::string &what) {
    ++report_.violations;
    problems_ << file_ << ":" << line_ << ": " << what << "\n";
  }

 private:
  void OnExecute(const cli::ExecuteEvent &call) {
    ++report_.calls;
    if (call.overrun != 0) {
      Problem("overrun: " + std::to_string(call.overrun) + " bytes written past the buffer");
    }
    if (call.elapsed_ps > report_.longest_call_ps) {
      report_.longest_call_ps = call.elapsed_ps;
      report_.longest_call_line = line_;
    }
    if (std::string problem = CallTimeProblem(call.elapsed_ps); !problem.empty()) {
      Problem(problem);
    }
  }

  const std::string &file_;
  cli::JsonSink json_;
  std::ostream &problems_;
  HostSoakReport &report_;
  unsigned line_ = 0;
};

}  // namespace

// Every call on this board passes the idle check or stops at the pointer check, so it ends
// with the controller as the cleanup (or the preparation) leaves it: status and auxiliary
// registers clear and the semaphore free. Left taken, every later call is refused.
std::string UnreleasedProblem(const ControllerAfterCall &controller) {
  std::string left;
  if (controller.semaphore_taken) {
    left += " SMB_STS_IN_USE taken;";
  }
  if (controller.status_bits != 0) {
    left += " SMB_STATUS bits " + fw::HexText(controller.status_bits, 2) + ";";
  }
  if (controller.aux_status != 0) {
    left += " SMB_AUX_STATUS " + fw::HexText(controller.aux_status, 2) + ";";
  }
  if (controller.aux_control != 0) {
    left += " SMB_AUX_CONTROL " + fw::HexText(controller.aux_control, 2) + ";";
  }
  if (left.empty()) {
    return left;
  }
  left.pop_back();
  return "the call left the controller unreleased:" + left;
}

std::string CallTimeProblem(uint64_t elapsed_ps) {
  if (elapsed_ps <= CallBoundPicos()) {
    return {};
  }
  return "the call took " + std::to_string(elapsed_ps / kPicosPerMicro) +
         " us of virtual time, more than the " + std::to_string(CallBoundPicos() / kPicosPerMicro) +
         " us its waits allow";
}

std::string PoolProblem(PoolCounts after_boot, PoolCounts at_end) {
  if (at_end.smm == after_boot.smm && at_end.boot == after_boot.boot) {
    return {};
  }
  return "pool blocks in use at the end: SMM " + std::to_string(at_end.smm) + ", boot services " +
         std::to_string(at_end.boot) + "; after start-up: SMM " + std::to_string(after_boot.smm) +
         ", boot services " + std::to_string(after_boot.boot);
}

uint64_t CallBoundPicos() {
  const uint64_t polls = uint64_t{SMB_MAX_ATTEMPTS} * SMB_POLL_LIMIT +
                         (SMB_I2C_READ_MAX - 1) * uint64_t{SMB_BYTE_POLL_LIMIT} +
                         SMB_KILL_POLL_LIMIT;
  return polls * kPollPicos + kTransferPicos;
}

HostSoakReport RunOnHostModel(const cli::Scenario &scenario, const std::string &file,
                              std::ostream &events, std::ostream &problems) {
  std::size_t index = 0;
  return RunOnHostModel(
      scenario.board,
      [&](cli::Action &action, unsigned &line) {
        if (index == scenario.actions.size()) {
          return false;
        }
        action = scenario.actions[index];
        line = index < scenario.action_lines.size() ? scenario.action_lines[index] : 0;
        ++index;
        return true;
      },
      file, events, problems);
}

HostSoakReport RunOnHostModel(const cli::BoardSetup &board, const ActionSource &next,
                              const std::string &file, std::ostream &events,
                              std::ostream &problems) {
  HostSoakReport report;
  InvariantSink sink(file, events, problems, report);
  {
    cli::Runner runner(board, sink);
    bool booted = false;
    std::chrono::steady_clock::time_point start;
    cli::Action action;
    unsigned line = 0;
    while (next(action, line)) {
      if (line != 0) {
        sink.Emit(cli::LineEvent{line});
      }
      // One action at a time through Run, so that the pools can be counted after boot and
      // the controller looked at after each call.
      runner.Run({action});
      if (booted && std::holds_alternative<cli::ExecuteAction>(action)) {
        const hw::SmbusController &controller = runner.Controller();
        if (std::string problem =
                UnreleasedProblem({controller.semaphore_taken(), controller.status_bits(),
                                   controller.aux_status(), controller.aux_control()});
            !problem.empty()) {
          sink.Problem(problem);
        }
      }
      if (!booted && std::holds_alternative<cli::BootAction>(action)) {
        booted = true;
        const cli::Runner::PoolBlocks blocks = runner.PoolBlocksInUse();
        report.smm_blocks_after_boot = blocks.smm;
        report.boot_blocks_after_boot = blocks.boot;
        start = std::chrono::steady_clock::now();
      }
    }
    if (booted) {
      report.seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const cli::Runner::PoolBlocks blocks = runner.PoolBlocksInUse();
    report.smm_blocks_at_end = blocks.smm;
    report.boot_blocks_at_end = blocks.boot;
    if (!booted) {
      sink.Problem("no boot line: the driver never started");
    } else if (std::string problem =
                   PoolProblem({report.smm_blocks_after_boot, report.boot_blocks_after_boot},
                               {blocks.smm, blocks.boot});
               !problem.empty()) {
      sink.Problem(problem);
    }
  }
  sink.Finish();
  return report;
}

}  // namespace kbolt::soak
