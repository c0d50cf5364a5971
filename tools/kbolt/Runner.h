// Runs the real driver on a described board: builds the simulated machine and the firmware
// stand-ins from the set-up lines, boots the driver through its image entry point, then
// calls the protocol it installed, exactly as SMM code would. Everything the run shows
// goes to the event sink as it happens.
//
// The driver's module variables are process-wide, so only one Runner may exist at a time;
// each one starts the driver from its load state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "HostPlatform/BoardHardware.h"
#include "HostPlatform/Firmware/Phase.h"
#include "HostPlatform/Hardware/SmbusController.h"
#include "tools/kbolt/Events.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::hw {
class Machine;
}
namespace kbolt::fw {
class Firmware;
}

namespace kbolt::cli {

struct RunOptions {
  // Emit io, cfg, delay and bus events.
  bool trace = false;
  // Where the SCL/SDA waveform of the whole run goes as a VCD file (traced or not); null:
  // none. It is complete when the Runner is destroyed.
  std::ostream *waveform = nullptr;
  // The real machine to run on (kbolt --hardware linux); null: the simulated machine built
  // from the board's set-up lines. With real hardware the board's hardware lines (devices,
  // I/O base, TSC rate) and fault actions have nothing to act on: the caller refuses them,
  // and no waveform is written (the wire is not observed).
  fw::ObservableBoard *hardware = nullptr;
  // The firmware phase the driver runs in (kbolt run --phase): its shell's entry, services
  // and database (HostPlatform/Firmware/Firmware.h says what each phase's platform holds).
  fw::Phase phase = fw::Phase::kSmm;
};

class Runner {
 public:
  Runner(const BoardSetup &board, EventSink &sink, RunOptions options = {});
  ~Runner();
  Runner(const Runner &) = delete;
  Runner &operator=(const Runner &) = delete;

  // Boots the driver and locates its protocol; returns the image entry's status.
  uint64_t Boot();
  ExecuteEvent Execute(const ExecuteAction &action);
  UnsupportedEvent CallUnsupported(const UnsupportedAction &action);
  void Arm(const FaultAction &fault);
  StateEvent State();
  // Blocks in use in the SMM pool (SMRAM) and the boot-services pool, for leak checks.
  struct PoolBlocks {
    std::size_t smm = 0;
    std::size_t boot = 0;
  };
  PoolBlocks PoolBlocksInUse() const;
  // Chipset instance 0's controller, for checks between calls: the simulated machine's, so
  // only for a Runner without real hardware.
  const hw::SmbusController &Controller() const;

  // Runs the actions in order; with `lines` (one per action), each action's events are
  // preceded by a LineEvent naming its scenario line.
  void Run(const std::vector<Action> &actions, const std::vector<unsigned> &lines = {});

  // Trace events can be switched on and off between calls (the demo traces only some).
  void SetTrace(bool trace);
  // The waveform so far written out to its file (nothing without one).
  void WriteWaveform();

 private:
  struct Impl;
  static void BuildMachine(const BoardSetup &board, hw::Machine &machine);
  static void SetUpFirmware(const BoardSetup &board, fw::Firmware &firmware);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kbolt::cli
