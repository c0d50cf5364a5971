// PCI functions of the running Linux system, as sysfs shows them
// (/sys/bus/pci/devices/DDDD:BB:DD.F): finding a function by its class code and reading or
// writing its configuration registers through its config file, with the width asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kbolt::linuxhw {

struct PciLocation {
  uint16_t segment = 0;
  uint8_t bus = 0;
  uint8_t device = 0;
  uint8_t function = 0;

  // "0000:00:1f.3", sysfs's name for it.
  std::string Name() const;
};

// Where sysfs lists the PCI functions; tests point it elsewhere.
inline constexpr const char *kSysfsPciDevices = "/sys/bus/pci/devices";

// Whether `root` can be listed: no sysfs, no PCI view.
bool PciDirectoryReadable(const std::string &root);
// Every function (in sysfs's name order) whose class register reads `class_code` in its
// upper 16 bits (base class and subclass; any programming interface).
std::vector<PciLocation> FindPciClass(const std::string &root, uint16_t class_code);
// "0000:00:1f.3" or "00:1f.3" (segment 0), as lspci and sysfs write them; nothing else.
std::optional<PciLocation> ParsePciLocation(const std::string &text);
// The kernel driver bound to the function, or nothing.
std::optional<std::string> BoundDriver(const std::string &root, const PciLocation &where);

// One function's config file, open for the run. Linux answers a process without
// CAP_SYS_ADMIN only the first 64 bytes (reads past them come back short) yet lets root
// write: a read that is not whole is no value, and a write that is not whole is reported.
class PciConfigFile {
 public:
  PciConfigFile() = default;
  ~PciConfigFile();
  PciConfigFile(const PciConfigFile &) = delete;
  PciConfigFile &operator=(const PciConfigFile &) = delete;

  // False, with errno set, when the file cannot be opened for reading and writing.
  bool Open(const std::string &root, const PciLocation &where);
  bool OpenReadOnly(const std::string &root, const PciLocation &where);
  // Width is 8, 16 or 32; offset below 4096 and naturally aligned.
  // Nothing when the read is refused or comes back short.
  std::optional<uint32_t> Read(uint16_t offset, unsigned width_bits) const;
  bool Write(uint16_t offset, unsigned width_bits, uint32_t value) const;
  // For the signal handler that puts the configuration back (pwrite is safe there).
  int fd() const { return fd_; }

 private:
  bool OpenWith(const std::string &root, const PciLocation &where, int flags);

  int fd_ = -1;
};

}  // namespace kbolt::linuxhw
