// The firmware-storage values the host tools write beyond the PI layout itself
// (Pi/PiFirmwareFile.h, which this includes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Pi/PiFirmwareFile.h"

namespace kbolt::ffs {

inline constexpr std::uint8_t kErasedByte = 0xFF;

// The alignments FFS_ATTRIB_DATA_ALIGNMENT can declare, by its 3-bit value; with
// FFS_ATTRIB_DATA_ALIGNMENT_2 set, the larger ones.
inline constexpr std::size_t kDataAlignments[8] = {1, 16, 128, 512, 1024, 4096, 32768, 65536};
inline constexpr std::size_t kLargeDataAlignments[8] = {
    std::size_t{1} << 17, std::size_t{1} << 18, std::size_t{1} << 19, std::size_t{1} << 20,
    std::size_t{1} << 21, std::size_t{1} << 22, std::size_t{1} << 23, std::size_t{1} << 24};

// EFI_FVB2_READ_DISABLED_CAP | READ_ENABLED_CAP | READ_STATUS | MEMORY_MAPPED |
// ERASE_POLARITY: the attributes of the volumes kbolt-ffs writes; the alignment goes in
// bits 16-20 as a power of two.
inline constexpr std::uint32_t kVolumeAttributes = 0x00000C07;
static_assert((kVolumeAttributes & EFI_FVB2_ERASE_POLARITY) != 0);

}  // namespace kbolt::ffs
