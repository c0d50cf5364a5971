/*
 * Collects HOBs as type, body and optional declared length, and turns them into one contiguous
 * list only in Build. The Add methods all end in AddHob, which copies the bytes, so callers may
 * drop their data at once. Build leaves the collected HOBs in place, so a later Build lays out the
 * same ones plus those added since.
 */
#include "HostPlatform/Firmware/HobListBuilder.h"

#include <algorithm>
#include <cstring>

#include "Guid/DebugMessageConfig.h"

namespace kbolt::fw {

namespace {

constexpr std::uint32_t kHandoffVersion = 0x0009;

// Rounds up to a multiple of 8: 29 becomes 36 & ~7 = 32, and 32 stays 32.
std::size_t Padded(std::size_t size) {
  return (size + 7) & ~std::size_t{7};
}

}  // namespace

void HobListBuilder::AddGuidHob(const EFI_GUID &name, std::span<const std::uint8_t> data,
                                std::optional<std::uint16_t> declared_length) {
  // The GUID goes first in the body, straight after the generic header that Build adds.
  std::vector<std::uint8_t> body(sizeof(EFI_GUID));
  std::memcpy(body.data(), &name, sizeof(EFI_GUID));
  body.insert(body.end(), data.begin(), data.end());
  AddHob(EFI_HOB_TYPE_GUID_EXTENSION, body, declared_length);
}

void HobListBuilder::AddChipsetTopology(const ChipsetTopologyHob &topology) {
  CHIPSET_TOPOLOGY_INFO info{};
  info.Revision = topology.revision;
  for (std::size_t i = 0; i < CHIPSET_INSTANCE_COUNT; ++i) {
    info.Present[i] = topology.present[i];
    info.Segment[i] = topology.segment[i];
    info.Bus[i] = topology.bus[i];
  }
  std::vector<std::uint8_t> data(topology.data_size, 0);
  // Copying the smaller of the two sizes keeps a short table from overrunning data and a long one
  // from reading past info.
  std::memcpy(data.data(), &info, std::min(data.size(), sizeof(info)));
  AddGuidHob(gChipsetTopologyHobGuid, data);
}

// With the 24-byte head, a length of 32 gives 8 data bytes and needs no override. A length of 30
// gives 6 data bytes, stored padded to 32 but declared as 30. A length of 20 has no room, so the 4
// level bytes are stored and 20 is declared.
void HobListBuilder::AddDebugLevel(std::uint32_t level, std::uint16_t hob_length) {
  constexpr std::size_t kHead = sizeof(EFI_HOB_GUID_TYPE);
  const bool room = hob_length >= kHead + sizeof(level);
  std::vector<std::uint8_t> data(room ? hob_length - kHead : sizeof(level), 0);
  std::memcpy(data.data(), &level, sizeof(level));
  const bool padded_exactly = room && hob_length % 8 == 0;
  AddGuidHob(gDebugMessageConfigGuid, data,
             padded_exactly ? std::nullopt : std::optional<std::uint16_t>(hob_length));
}

void HobListBuilder::AddHob(std::uint16_t type, std::span<const std::uint8_t> body,
                            std::optional<std::uint16_t> declared_length) {
  hobs_.push_back(Hob{type, declared_length, std::vector<std::uint8_t>(body.begin(), body.end())});
}

void *HobListBuilder::Build() {
  std::vector<std::uint8_t> bytes;
  // Returns an offset, not a pointer, because a later append may move the vector's memory.
  auto append = [&bytes](std::uint16_t type, std::uint16_t length,
                         std::span<const std::uint8_t> body) {
    const std::size_t start = bytes.size();
    bytes.resize(start + Padded(sizeof(EFI_HOB_GENERIC_HEADER) + body.size()), 0);
    EFI_HOB_GENERIC_HEADER header{type, length, 0};
    std::memcpy(bytes.data() + start, &header, sizeof(header));
    if (!body.empty()) {
      std::memcpy(bytes.data() + start + sizeof(header), body.data(), body.size());
    }
    return start;
  };

  std::size_t handoff_at = 0;
  if (handoff_) {
    std::vector<std::uint8_t> body(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) -
                                   sizeof(EFI_HOB_GENERIC_HEADER));
    std::memcpy(body.data(), &kHandoffVersion, sizeof(kHandoffVersion));
    handoff_at = append(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE), body);
  }
  for (const Hob &hob : hobs_) {
    const std::size_t real = Padded(sizeof(EFI_HOB_GENERIC_HEADER) + hob.body.size());
    // A declared length changes only the header. The next HOB still follows the real padded bytes,
    // so a walk that trusts a false length lands elsewhere.
    append(hob.type, hob.declared_length.value_or(static_cast<std::uint16_t>(real)), hob.body);
  }
  std::size_t list_end = bytes.size();
  if (end_) {
    list_end = append(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER), {}) +
               sizeof(EFI_HOB_GENERIC_HEADER);
  }

  // Whatever a malformed HOB claims, the walk may read a little past the list: keep some
  // slack so it reads our zeros, not someone else's memory.
  storage_.assign((bytes.size() + 7) / 8 + 64, 0);
  std::memcpy(storage_.data(), bytes.data(), bytes.size());
  // The end address can be filled in only now, once storage_ has its final place. It points just
  // past the end HOB, and a negative adjustment works through unsigned wraparound: -8 moves it
  // back 8 bytes.
  if (handoff_) {
    auto *handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(
        reinterpret_cast<std::uint8_t *>(storage_.data()) + handoff_at);
    handoff->EfiEndOfHobList = reinterpret_cast<std::uintptr_t>(storage_.data()) + list_end +
                               static_cast<std::uint64_t>(end_adjustment_);
  }
  return storage_.data();
}

}  // namespace kbolt::fw
