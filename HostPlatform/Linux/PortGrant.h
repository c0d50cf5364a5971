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

// The accesses the backend makes to the ports it holds; tests stand in for the grant.
class PortIo {
 public:
  // Only for ports inside the granted ranges: the caller checks.
  virtual uint8_t In8(uint16_t port) const = 0;
  virtual void Out8(uint16_t port, uint8_t value) const = 0;
  virtual uint32_t In32(uint16_t port) const = 0;

 protected:
  ~PortIo() = default;
};

class PortGrant final : public PortIo {
 public:
  PortGrant() = default;
  ~PortGrant();
  PortGrant(const PortGrant &) = delete;
  PortGrant &operator=(const PortGrant &) = delete;

  // Grants the two ranges; on failure nothing stays granted and the text says why.
  std::string Grant(PortRange controller, PortRange timer);
  bool through_dev_port() const { return dev_port_ >= 0; }

  uint8_t In8(uint16_t port) const override;
  void Out8(uint16_t port, uint8_t value) const override;
  uint32_t In32(uint16_t port) const override;

 private:
  void Revoke();

  PortRange granted_[2];
  int ranges_ = 0;
  int dev_port_ = -1;
};

}  // namespace kbolt::linuxhw
