// kbolt reset --hardware linux: the way back for a controller that a run could not put
// back (SIGKILL, a crash, another tool): what the controller shows, then a KILL for a
// transfer still running, the semaphore released, the status cleared, and the
// configuration the run found written back from its record (SavedConfiguration).
// Nothing is done that the state does not call for.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "HostPlatform/Linux/LinuxSystem.h"
#include "HostPlatform/Linux/PortGrant.h"
#include "HostPlatform/Linux/SavedConfiguration.h"
#include "HostPlatform/Linux/SysfsPci.h"

namespace kbolt::linuxhw {

struct ControllerState {
  ConfigBytes config;
  // What a run found, from the record it left; nothing when there is none.
  std::optional<ConfigBytes> before;
  // The window answers only with I/O decode on; the registers below are read only then.
  bool decoded = false;
  uint8_t status = 0;
  uint8_t control = 0;
};

// Lines for people: the configuration, the record and the host registers, each decoded.
std::vector<std::string> DescribeState(const ControllerState &state);

class ControllerReset {
 public:
  explicit ControllerReset(const SystemView &view) : view_(view) {}

  // Opens the config file and grants the window (and timer); false with why.
  std::string Open(const SystemPaths &paths);
  // As Open, with `ports` standing in for the grant (tests).
  std::string OpenWithPorts(const SystemPaths &paths, const PortIo &ports);
  // Nothing when the configuration cannot be read whole.
  std::optional<ControllerState> Read() const;
  // Does what `state` calls for and says what was done, one line a step; `problem` is
  // set when a step could not be done.
  std::vector<std::string> Reset(const ControllerState &state, std::string &problem);
  const SystemView &view() const { return view_; }

 private:
  std::string OpenConfig(const SystemPaths &paths);

  SystemView view_;
  SystemPaths paths_;
  PciConfigFile config_;
  PortGrant grant_;
  const PortIo *ports_ = nullptr;
};

}  // namespace kbolt::linuxhw
