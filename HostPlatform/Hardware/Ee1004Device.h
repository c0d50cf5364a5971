// DDR4 SPD EEPROM (JEDEC EE1004): 512 bytes in two pages of 256. The device itself works
// like a 24C02 on the current page: the first byte written after the address sets an
// 8-bit pointer, later written bytes are stored at it, every byte read comes from it, and
// it advances after each and wraps within the page.
//
// Which page is current is not the device's own: every EE1004 on a bus shares it, and it
// changes only through the page-select addresses. A write transaction to 0x36 (SPA0)
// selects page 0, one to 0x37 (SPA1) page 1, whatever bytes follow the address. A read
// of 0x36 (RPA) answers the page: acknowledged on page 0, not acknowledged on page 1.
// Ee1004PageSelect is the target at each of the two addresses.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "HostPlatform/Hardware/I2cTarget.h"

namespace kbolt::hw {

// The page every EE1004 on one bus reads and writes; page 0 after power-on.
struct Ee1004Page {
  unsigned page = 0;
};

inline constexpr uint8_t kEe1004SelectPage0 = 0x36;
inline constexpr uint8_t kEe1004SelectPage1 = 0x37;

class Ee1004Device final : public I2cTarget {
 public:
  static constexpr unsigned kSize = 512;
  static constexpr unsigned kPageSize = 256;

  // `initial` fills from offset 0 (excess ignored), the rest reads `fill`.
  Ee1004Device(std::shared_ptr<const Ee1004Page> page, std::span<const uint8_t> initial = {},
               uint8_t fill = 0xFF);

  // Backend face.
  std::span<const uint8_t> contents() const { return memory_; }
  uint8_t pointer() const { return pointer_; }

  // Bus face.
  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte(bool ack_from_master) override;
  void Stop() override;

 private:
  uint8_t &AtPointer() { return memory_[page_->page * kPageSize + pointer_]; }

  std::shared_ptr<const Ee1004Page> page_;
  std::array<uint8_t, kSize> memory_;
  uint8_t pointer_ = 0;  // wraps within the page by its width
  bool expecting_pointer_ = false;
};

// The target at 0x36 or 0x37 that sets the shared page.
class Ee1004PageSelect final : public I2cTarget {
 public:
  Ee1004PageSelect(std::shared_ptr<Ee1004Page> page, unsigned selects)
      : page_(std::move(page)), selects_(selects) {}

  bool Start(bool read) override;
  bool WriteByte(uint8_t byte) override;
  uint8_t ReadByte(bool ack_from_master) override;
  void Stop() override {}

 private:
  std::shared_ptr<Ee1004Page> page_;
  unsigned selects_;
};

}  // namespace kbolt::hw
