// One booted machine for tool commands: the board loaded, the driver booted, then any
// number of commands run on it in turn, so what one writes the next one reads. `kbolt get`
// is a session of one command; `kbolt shell` keeps one open.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "HostPlatform/BoardHardware.h"
#include "tools/kbolt/Scenario.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {

// What the whole session shares, chosen when it starts.
struct SessionOptions {
  std::optional<std::string> board;  // a scenario file; none: the default board
  std::vector<FaultAction> faults;   // armed after the boot, after the board's own
  std::optional<std::string> vcd;    // the waveform of the whole session; - standard output
  bool json = false;                 // every event as a JSON line
  bool trace = false;
  bool trace_boot = false;
  // The real machine to run on (--hardware linux, opened and checked); null: the board.
  fw::ObservableBoard *hardware = nullptr;
};

class ToolSession {
 public:
  ToolSession(std::ostream &out, std::ostream &err);
  ~ToolSession();
  ToolSession(const ToolSession &) = delete;
  ToolSession &operator=(const ToolSession &) = delete;

  // Loads the board, opens the waveform and boots the driver; kExitOk, or the exit code
  // with the message on err.
  int Start(const SessionOptions &options);
  // One tool command on the booted machine: its --fault lines armed, its transfers made,
  // its view (or with --json its events) written. `line`, when not 0, is the input line
  // the JSON events name.
  int Run(const ToolCommand &command, unsigned line = 0);
  // Ends the run (the waveform complete); `code`, or kExitFailed when the waveform could
  // not be written.
  int Finish(int code);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kbolt::cli
