// Builds a PI HOB list in host memory: the hand-off HOB first (its EfiEndOfHobList bounds
// the list), then the HOBs added, then the end-of-list HOB. A HOB can be given a declared
// length other than its real one, so malformed lists can be handed to the driver.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Guid/ChipsetTopology.h"
#include "Pi/PiHob.h"

namespace kbolt::fw {

// The chipset topology table as its producer fills it; the bytes the driver does not read
// are zero.
struct ChipsetTopologyHob {
  std::uint8_t revision = CHIPSET_TOPOLOGY_REVISION;
  std::array<std::uint8_t, CHIPSET_INSTANCE_COUNT> present{};
  std::array<std::uint8_t, CHIPSET_INSTANCE_COUNT> segment{};
  std::array<std::uint8_t, CHIPSET_INSTANCE_COUNT> bus{};
  // Data bytes of the HOB: fewer cut the table short, more follow it as zeros.
  std::size_t data_size = sizeof(CHIPSET_TOPOLOGY_INFO);
};

// The HobLength of the debug level HOB that the driver accepts: the head and one 8-byte
// slot holding the 32-bit level.
inline constexpr std::uint16_t kDebugLevelHobLength = 32;

class HobListBuilder {
 public:
  // The chipset topology GUID HOB.
  void AddChipsetTopology(const ChipsetTopologyHob &topology);
  // The debug level GUID HOB with `level` in its first four data bytes and the HobLength
  // given. The data fills the length when it has room for the level (else it is the four
  // bytes of the level); a length that is not the padded size is declared as it stands.
  void AddDebugLevel(std::uint32_t level, std::uint16_t hob_length = kDebugLevelHobLength);

  // A GUID extension HOB: 24-byte head, the data, padded to 8 bytes. HobLength is the
  // padded length unless `declared_length` says otherwise (the bytes stored stay the same).
  void AddGuidHob(const EFI_GUID &name, std::span<const std::uint8_t> data,
                  std::optional<std::uint16_t> declared_length = std::nullopt);
  // Any other HOB: the type, and the bytes after the 8-byte generic header.
  void AddHob(std::uint16_t type, std::span<const std::uint8_t> body,
              std::optional<std::uint16_t> declared_length = std::nullopt);

  // Leave out the hand-off HOB or the end HOB; move EfiEndOfHobList by a byte count.
  void OmitHandoff() { handoff_ = false; }
  void OmitEnd() { end_ = false; }
  void SetEndAdjustment(std::int64_t bytes) { end_adjustment_ = bytes; }

  // Lays the list out and returns its start; stays valid until the next Build or until
  // the builder is destroyed.
  void *Build();
  void *list() { return storage_.empty() ? nullptr : storage_.data(); }
  std::size_t size_bytes() const { return storage_.size() * sizeof(std::uint64_t); }

 private:
  struct Hob {
    std::uint16_t type;
    std::optional<std::uint16_t> declared_length;
    std::vector<std::uint8_t> body;  // after the generic header
  };
  std::vector<Hob> hobs_;
  std::vector<std::uint64_t> storage_;
  bool handoff_ = true;
  bool end_ = true;
  std::int64_t end_adjustment_ = 0;
};

}  // namespace kbolt::fw
