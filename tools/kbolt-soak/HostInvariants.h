// The soak run on the host model: the scenario's calls through the real driver on the
// simulated board, every call held to what must hold on any board, whatever the call
// answers: nothing written past the caller's buffer, no call leaving SMRAM, nothing the
// hardware or firmware models object to, no call longer than the driver's waits allow,
// and the pools back where start-up left them.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "tools/kbolt/Scenario.h"

namespace kbolt::soak {

// The longest a call may take on the virtual clock: every completion wait of its three
// attempts, every byte wait of a 256-byte read and the wait after a KILL running to its poll
// limit, each poll with its pause, plus the transfers themselves.
uint64_t CallBoundPicos();

// Each invariant's judgement on its own, so that each can be shown to trip on a broken
// input: the text of what broke, empty when it holds.
struct ControllerAfterCall {
  bool semaphore_taken = false;
  uint8_t status_bits = 0;
  uint8_t aux_status = 0;
  uint8_t aux_control = 0;
};
std::string UnreleasedProblem(const ControllerAfterCall &controller);
std::string CallTimeProblem(uint64_t elapsed_ps);
struct PoolCounts {
  std::size_t smm = 0;
  std::size_t boot = 0;
};
std::string PoolProblem(PoolCounts after_boot, PoolCounts at_end);

struct HostSoakReport {
  uint64_t calls = 0;
  uint64_t violations = 0;
  uint64_t longest_call_ps = 0;
  unsigned longest_call_line = 0;
  std::size_t smm_blocks_after_boot = 0;
  std::size_t smm_blocks_at_end = 0;
  std::size_t boot_blocks_after_boot = 0;
  std::size_t boot_blocks_at_end = 0;
  double seconds = 0;  // the calls' real time, boot and parsing left out
};

// Runs the scenario; the host's answers go to `events` as JSON Lines (kbolt run --json),
// each broken invariant to `problems` as "FILE:LINE: what".
HostSoakReport RunOnHostModel(const cli::Scenario &scenario, const std::string &file,
                              std::ostream &events, std::ostream &problems);

// The same on `board` for the actions `next` hands out one at a time (false: no more),
// each with the line number its problems name (0: none), so that a run of any length is
// drawn as it goes.
using ActionSource = std::function<bool(cli::Action &action, unsigned &line)>;
HostSoakReport RunOnHostModel(const cli::BoardSetup &board, const ActionSource &next,
                              const std::string &file, std::ostream &events,
                              std::ostream &problems);

}  // namespace kbolt::soak
