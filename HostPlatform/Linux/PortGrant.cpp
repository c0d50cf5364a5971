#include "HostPlatform/Linux/PortGrant.h"

#include <fcntl.h>
#include <sys/io.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kbolt::linuxhw {

PortGrant::~PortGrant() {
  Revoke();
}

void PortGrant::Revoke() {
  for (int i = 0; i < ranges_; ++i) {
    ioperm(granted_[i].first, granted_[i].count, 0);
  }
  ranges_ = 0;
  if (dev_port_ >= 0) {
    close(dev_port_);
    dev_port_ = -1;
  }
}

std::string PortGrant::Grant(PortRange controller, PortRange timer) {
  Revoke();
  const PortRange ranges[2] = {controller, timer};
  int error = 0;
  for (const PortRange &range : ranges) {
    if (ioperm(range.first, range.count, 1) != 0) {
      error = errno;
      break;
    }
    granted_[ranges_++] = range;
  }
  if (error == 0) {
    return "";
  }
  Revoke();
  if (error == EPERM) {
    return "the kernel refused the controller's I/O ports (ioperm: operation not permitted), "
           "though kbolt runs as root with CAP_SYS_RAWIO: a lockdown kbolt could not read, or a "
           "security module, forbids user-space port access";
  }
  // A kernel built without ioperm still has /dev/port, which reaches the same ports one
  // access at a time; the backend still reaches only the two ranges.
  dev_port_ = open("/dev/port", O_RDWR | O_CLOEXEC);
  if (dev_port_ < 0) {
    return std::string("neither ioperm (") + std::strerror(error) + ") nor /dev/port (" +
           std::strerror(errno) + ") gives access to the controller's ports";
  }
  granted_[0] = controller;
  granted_[1] = timer;
  return "";
}

uint8_t PortGrant::In8(uint16_t port) const {
  if (dev_port_ >= 0) {
    uint8_t value = 0xFF;
    return pread(dev_port_, &value, 1, port) == 1 ? value : 0xFF;
  }
  return inb(port);
}

void PortGrant::Out8(uint16_t port, uint8_t value) const {
  if (dev_port_ >= 0) {
    (void)!pwrite(dev_port_, &value, 1, port);
    return;
  }
  outb(value, port);
}

// /dev/port reads byte by byte, so a 32-bit timer read through it can tear across a carry;
// the driver's measurement then sees one odd reading, which its bounds absorb.
uint32_t PortGrant::In32(uint16_t port) const {
  if (dev_port_ >= 0) {
    uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    (void)!pread(dev_port_, bytes, 4, port);
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  return inl(port);
}

}  // namespace kbolt::linuxhw
