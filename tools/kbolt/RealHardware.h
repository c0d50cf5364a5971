// kbolt --hardware linux: the driver on the running machine's own SMBus controller, with
// the care i2c-tools users expect. Nothing is touched before every check has passed: the
// controller and PM timer found, the process allowed to reach them, no kernel driver bound
// (or -f), no data write to an SPD EEPROM (or -f), and, for a tool command, a yes on the
// terminal (or -y).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostPlatform/Linux/LinuxHardware.h"
#include "tools/kbolt/Scenario.h"
#include "tools/kbolt/ToolArgs.h"

namespace kbolt::cli {

struct HardwareFlags {
  bool force = false;  // -f: go ahead past a bound kernel driver and SPD writes
  bool yes = false;    // -y: no question before a tool command
  // I2CBUS or --pci: which of the machine's SMBus controllers.
  linuxhw::ControllerChoice controller;
};

// What --vcd says in linux mode.
inline constexpr const char *kNoWaveformOnRealHardware =
    "--vcd has nothing to record with --hardware linux: the real wire is not observed, only "
    "the driver's register accesses (--trace shows them)";

// True for the operations that carry data to the device (write byte, word and block, and the
// process calls): on 0x50-0x57 they could overwrite a memory module's SPD.
bool WritesData(uint32_t operation);
bool IsSpdAddress(uint64_t address);

class RealHardware {
 public:
  // Finds the controller and checks the process may reach it; false with the refusal on
  // `err` (one line). A bound kernel driver refuses unless flags.force (then a warning).
  bool Find(const HardwareFlags &flags, std::ostream &err);
  // The tool command's question: what it is about to do on which controller. False when
  // the answer is no or cannot be asked (standard input is no terminal), with why on `err`.
  bool Confirm(const std::string &what, std::istream &in, std::ostream &err);
  // Checks again that no kernel driver is bound (one may have been while the question
  // waited), then opens the config file and grants the ports; false with why on `err`.
  bool Open(const HardwareFlags &flags, std::ostream &err);

  linuxhw::LinuxHardware &hardware() { return *hardware_; }
  const linuxhw::SystemPaths &paths() const { return paths_; }
  const linuxhw::SystemView &view() const { return view_; }

 private:
  linuxhw::SystemPaths paths_;
  linuxhw::SystemView view_;
  std::unique_ptr<linuxhw::LinuxHardware> hardware_;
};

// The one line refusing a scenario's or a command's data write to an SPD address without
// -f, or nothing.
std::optional<std::string> SpdWriteRefusal(const std::vector<Action> &actions);
std::optional<std::string> SpdWriteRefusal(const ToolCommand &command);
// Whether the command writes data to an SPD address (0x50-0x57).
bool SpdDataWrite(const ToolCommand &command);
// What a tool command is about to do, for the question.
std::string ToolIntent(const ToolCommand &command);

// The checks of --hardware linux that come before anything is touched, for what is about
// to run; false with the refusal on `err`. On success `real` is open and its ports granted.
bool PrepareRealHardware(const HardwareFlags &flags, const std::optional<std::string> &vcd,
                         const std::optional<std::string> &spd_write,
                         const std::optional<std::string> &intent, RealHardware &real,
                         std::ostream &err);

}  // namespace kbolt::cli
