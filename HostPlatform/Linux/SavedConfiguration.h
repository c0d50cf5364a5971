// What the driver changes in the SMBus function's configuration, the command register's
// low byte (0x04: I/O decode) and host configuration (0x40: host enable, SMI and I2C
// enable), as found before kbolt's first write, and the way back to it. Kept in memory for
// the run's own endings (normal, error, any signal it can catch) and in a file under the
// state directory (one per function, "0000:00:1f.3"), so that after an ending nothing can
// catch (SIGKILL) kbolt reset still knows what to put back. The file is removed once the
// configuration is back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "HostPlatform/Linux/SysfsPci.h"

namespace kbolt::linuxhw {

struct ConfigBytes {
  uint8_t command = 0;
  uint8_t host_config = 0;
};

// "command=0x03 host-configuration=0x01\n".
std::string FormatConfigBytes(const ConfigBytes &bytes);
std::optional<ConfigBytes> ParseConfigBytes(const std::string &text);

std::string SavedConfigurationPath(const std::string &state_dir, const PciLocation &where);
// The record a run left, or nothing (none, or not one kbolt wrote).
std::optional<ConfigBytes> ReadSavedConfiguration(const std::string &state_dir,
                                                  const PciLocation &where);
// Writes the record (creating the state directory, mode 0700); false when it cannot.
bool WriteSavedConfiguration(const std::string &state_dir, const PciLocation &where,
                             const ConfigBytes &bytes);

// The restore the signal handlers run: the two registers written back through `fd` (the
// function's config file) and the record removed. Process-wide, async-signal-safe.
void ArmRestore(int fd, const ConfigBytes &bytes, const std::string &record);
void DisarmRestore();
void RestoreArmed();

}  // namespace kbolt::linuxhw
