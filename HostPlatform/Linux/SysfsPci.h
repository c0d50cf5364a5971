// PCI functions of the running Linux system, as sysfs shows them
// (/sys/bus/pci/devices/DDDD:BB:DD.F): finding a function by its class code and reading or
// writing its configuration registers through its config file, with the width asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
// The first function (in sysfs's name order) whose class register reads `class_code` in its
// upper 16 bits (base class and subclass; any programming interface).
std::optional<PciLocation> FindPciClass(const std::string &root, uint16_t class_code);
// The kernel driver bound to the function, or nothing.
std::optional<std::string> BoundDriver(const std::string &root, const PciLocation &where);

// One function's config file, open for the run. Reads past offset 0x3F need CAP_SYS_ADMIN,
// writes need root; a failed access reads all ones.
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
  uint32_t Read(uint16_t offset, unsigned width_bits) const;
  bool Write(uint16_t offset, unsigned width_bits, uint32_t value) const;

 private:
  bool OpenWith(const std::string &root, const PciLocation &where, int flags);

  int fd_ = -1;
};

}  // namespace kbolt::linuxhw
