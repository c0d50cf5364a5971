/*
 * Finds PCI functions by listing a sysfs-style directory and reads or writes one function's
 * configuration registers. PciLocation::Name() supplies the directory name below the root, so it
 * must produce the same DDDD:BB:DD.F form that the parser accepts. PciConfigFile owns one
 * descriptor: Open or OpenReadOnly must succeed before Read or Write can, and the destructor
 * closes it.
 */
#include "HostPlatform/Linux/SysfsPci.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

namespace kbolt::linuxhw {
namespace {

// sysfs names each function DDDD:BB:DD.F.
std::optional<PciLocation> ParseName(const std::string &name) {
  unsigned segment = 0, bus = 0, device = 0, function = 0;
  char tail = 0;
  // Exactly four conversions means the name ended after the function digit: for 0000:00:1f.3x the
  // %c matches too, giving 5, and the name is rejected. Two hex digits can reach 255 and one can
  // reach 15, hence the range checks.
  if (std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &segment, &bus, &device, &function, &tail) !=
          4 ||
      device > 31 || function > 7) {
    return std::nullopt;
  }
  return PciLocation{static_cast<uint16_t>(segment), static_cast<uint8_t>(bus),
                     static_cast<uint8_t>(device), static_cast<uint8_t>(function)};
}

std::vector<std::string> Entries(const std::string &root) {
  std::vector<std::string> names;
  DIR *dir = opendir(root.c_str());
  if (dir == nullptr) {
    return names;
  }
  // A PCI hierarchy has at most 65536 segments x 256 buses x 256 functions.
  constexpr size_t kMaxEntries = 1u << 20;
  while (names.size() < kMaxEntries) {
    const dirent *entry = readdir(dir);
    if (entry == nullptr) {
      break;
    }
    if (entry->d_name[0] != '.') {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string PciLocation::Name() const {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
  return text;
}

bool PciDirectoryReadable(const std::string &root) {
  DIR *dir = opendir(root.c_str());
  if (dir == nullptr) {
    return false;
  }
  closedir(dir);
  return true;
}

std::optional<PciLocation> ParsePciLocation(const std::string &text) {
  // The short form has 7 characters, as in 00:1f.3, and the full one 12; the length check also
  // turns away names with missing digits, which sscanf would take.
  if (text.size() == 7) {
    return ParseName("0000:" + text);
  }
  return text.size() == 12 ? ParseName(text) : std::nullopt;
}

std::vector<PciLocation> FindPciClass(const std::string &root, uint16_t class_code) {
  std::vector<PciLocation> found;
  for (const std::string &name : Entries(root)) {
    const std::optional<PciLocation> where = ParseName(name);
    if (!where) {
      continue;
    }
    std::ifstream file(root + "/" + name + "/class");
    unsigned long value = 0;
    // The programming interface is the lowest byte, so the shift drops it: 0x0c0500 becomes
    // 0x0c05.
    if (file >> std::hex >> value && (value >> 8) == class_code) {
      found.push_back(*where);
    }
  }
  return found;
}

std::optional<std::string> BoundDriver(const std::string &root, const PciLocation &where) {
  char target[256];
  const std::string link = root + "/" + where.Name() + "/driver";
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length <= 0) {
    return std::nullopt;
  }
  target[length] = '\0';
  const std::string path(target);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

PciConfigFile::~PciConfigFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool PciConfigFile::Open(const std::string &root, const PciLocation &where) {
  return OpenWith(root, where, O_RDWR);
}

bool PciConfigFile::OpenReadOnly(const std::string &root, const PciLocation &where) {
  return OpenWith(root, where, O_RDONLY);
}

bool PciConfigFile::OpenWith(const std::string &root, const PciLocation &where, int flags) {
  // Reopening closes the old descriptor first, so a failed open leaves the object closed and a
  // number taken earlier from fd() stale.
  if (fd_ >= 0) {
    close(fd_);
  }
  const std::string path = root + "/" + where.Name() + "/config";
  fd_ = open(path.c_str(), flags | O_CLOEXEC);
  return fd_ >= 0;
}

std::optional<uint32_t> PciConfigFile::Read(uint16_t offset, unsigned width_bits) const {
  // The buffer below holds 4 bytes, so width_bits must not exceed 32.
  const size_t bytes = width_bits / 8;
  uint8_t data[4] = {};
  if (fd_ < 0 || pread(fd_, data, bytes, offset) != static_cast<ssize_t>(bytes)) {
    return std::nullopt;
  }
  uint32_t value = 0;
  // The lowest offset is the lowest byte: 0x86 followed by 0x80 gives 0x8086.
  for (size_t i = 0; i < bytes; ++i) {
    value |= static_cast<uint32_t>(data[i]) << (8 * i);
  }
  return value;
}

bool PciConfigFile::Write(uint16_t offset, unsigned width_bits, uint32_t value) const {
  const size_t bytes = width_bits / 8;
  uint8_t data[4];
  for (size_t i = 0; i < bytes; ++i) {
    data[i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return fd_ >= 0 && pwrite(fd_, data, bytes, offset) == static_cast<ssize_t>(bytes);
}

}  // namespace kbolt::linuxhw
