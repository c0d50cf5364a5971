// What the packager needs to know of a PE32+ image: that it is one whose headers and
// sections lie within the file, and the machine and subsystem it was linked for.
#pragma once

#include <cstdint>
#include <string>

#include "tools/firmware-storage/Bytes.h"

namespace kbolt::ffs {

inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kSubsystemApplication = 10;
inline constexpr std::uint16_t kSubsystemBootServiceDriver = 11;
inline constexpr std::uint16_t kSubsystemRuntimeDriver = 12;

struct PeImageInfo {
  std::uint32_t section_alignment;
  std::uint16_t machine;
  std::uint16_t subsystem;
};

// Throws FfsError naming `path` when `image` is not a PE32+ image: the DOS and PE
// signatures, the optional header's magic, a power-of-two section alignment, and the
// optional header, the section table, the headers' size and every section's file bytes
// within the file.
PeImageInfo InspectPe32PlusImage(const Bytes &image, const std::string &path);

}  // namespace kbolt::ffs
