// The little the packager needs to know of a PE32+ image: that it is one, and how its
// sections are aligned in memory.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kbolt-ffs/Bytes.h"

namespace kbolt::ffs {

struct PeImageInfo {
  std::uint32_t section_alignment;
};

// Throws FfsError naming `path` when `image` is not a PE32+ image.
PeImageInfo InspectPe32PlusImage(const Bytes &image, const std::string &path);

}  // namespace kbolt::ffs
