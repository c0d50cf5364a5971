// Builds a PI HOB list in host memory: the hand-off HOB first (its EfiEndOfHobList bounds
// the list), then the HOBs added, then the end-of-list HOB. A HOB can be given a declared
// length other than its real one, so malformed lists can be handed to the driver.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Pi/PiHob.h"

namespace kbolt::fw {

class HobListBuilder {
 public:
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
