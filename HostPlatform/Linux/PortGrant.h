// The I/O ports the Linux backend may reach: exactly the ranges granted here, through
// ioperm, or through /dev/port where the kernel has no ioperm. Never iopl(3), which would
// open every port to the process.
#pragma once

#include <cstdint>
#include <string>

namespace kbolt::linuxhw {

struct PortRange {
  uint16_t first = 0;
  uint16_t count = 0;

  bool Holds(uint16_t port, unsigned bytes) const {
    return port >= first && port + bytes <= static_cast<uint32_t>(first) + count;
  }
};

class PortGrant {
 public:
  PortGrant() = default;
  ~PortGrant();
  PortGrant(const PortGrant &) = delete;
  PortGrant &operator=(const PortGrant &) = delete;

  // Grants the two ranges; on failure nothing stays granted and the text says why.
  std::string Grant(PortRange controller, PortRange timer);
  bool through_dev_port() const { return dev_port_ >= 0; }

  // Only for ports inside the granted ranges: the caller checks.
  uint8_t In8(uint16_t port) const;
  void Out8(uint16_t port, uint8_t value) const;
  uint32_t In32(uint16_t port) const;

 private:
  void Revoke();

  PortRange granted_[2];
  int ranges_ = 0;
  int dev_port_ = -1;
};

}  // namespace kbolt::linuxhw
