#include "tools/kbolt-ffs/PeImage.h"

#include "tools/kbolt-ffs/FfsError.h"

namespace kbolt::ffs {
namespace {

constexpr std::size_t kDosLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::size_t kSectionAlignmentOffset = 32;  // in the optional header

}  // namespace

PeImageInfo InspectPe32PlusImage(const Bytes &image, const std::string &path) {
  const auto fail = [&](const std::string &why) {
    return FfsError(path + " is not a PE32+ image (" + why + "): give the driver's .efi file");
  };
  if (image.size() < kDosLfanewOffset + 4 || image[0] != 'M' || image[1] != 'Z') {
    throw fail("no MZ header");
  }
  const std::uint64_t pe = GetLe(image, kDosLfanewOffset, 4);
  const std::uint64_t optional = pe + 4 + kCoffHeaderSize;
  if (optional + kSectionAlignmentOffset + 4 > image.size()) {
    throw fail("headers end past the end of the file");
  }
  if (GetLe(image, pe, 4) != 0x00004550) throw fail("no PE signature");
  if (GetLe(image, optional, 2) != kPe32PlusMagic) {
    throw fail("optional header magic is not 0x20B");
  }
  const auto alignment =
      static_cast<std::uint32_t>(GetLe(image, optional + kSectionAlignmentOffset, 4));
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    throw fail("section alignment " + std::to_string(alignment) + " is not a power of two");
  }
  return {alignment};
}

}  // namespace kbolt::ffs
