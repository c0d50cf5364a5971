/*
 * Follows a PE32+ image from its DOS header through the COFF and optional headers to the section
 * table, and returns the three fields the packager uses. Each check bounds the reads that come
 * after it, so their order matters. Offsets are added in 64 bits, where the 32-bit fields of the
 * file cannot wrap.
 */
#include "tools/kbolt-ffs/PeImage.h"

#include "tools/firmware-storage/FfsError.h"

namespace kbolt::ffs {
namespace {

constexpr std::size_t kDosLfanewOffset = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
// In the optional header.
constexpr std::size_t kSectionAlignmentOffset = 32;
constexpr std::size_t kSizeOfHeadersOffset = 60;
constexpr std::size_t kSubsystemOffset = 68;
// Up to NumberOfRvaAndSizes: the fields every PE32+ optional header has.
constexpr std::size_t kMinOptionalHeaderSize = 112;
// Used here as the stride of the PE section table, whose entries take 40 bytes each.
constexpr std::size_t EFI_COMMON_SECTION_HEADER_SIZE = 40;
// The COFF limit on the number of sections.
constexpr std::uint64_t kMaxSections = 96;

}  // namespace

PeImageInfo InspectPe32PlusImage(const Bytes &image, const std::string &path) {
  const auto fail = [&](const std::string &why) {
    return FfsError(path + " is not a PE32+ image (" + why + "): give the driver's .efi file");
  };
  if (image.size() < kDosLfanewOffset + 4 || image[0] != 'M' || image[1] != 'Z') {
    throw fail("no MZ header");
  }
  const std::uint64_t pe = GetLe(image, kDosLfanewOffset, 4);
  // The 4 is the PE signature. An offset of 0xFFFFFFFF gives 0x100000017 here, which fails the
  // next check instead of wrapping to a small number.
  const std::uint64_t optional = pe + 4 + kCoffHeaderSize;
  // This covers the signature, the COFF header and the optional header up to SectionAlignment;
  // later fields wait for the check of optional_size.
  if (optional + kSectionAlignmentOffset + 4 > image.size()) {
    throw fail("headers end past the end of the file");
  }
  if (GetLe(image, pe, 4) != 0x00004550) throw fail("no PE signature");
  if (GetLe(image, optional, 2) != kPe32PlusMagic) {
    throw fail("optional header magic is not 0x20B");
  }
  const auto alignment =
      static_cast<std::uint32_t>(GetLe(image, optional + kSectionAlignmentOffset, 4));
  // A power of two has a single bit set: 0x1000 & 0xFFF is 0, while 0x1800 & 0x17FF is 0x1000.
  // Zero would pass that test, so it is refused separately.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
    throw fail("section alignment " + std::to_string(alignment) + " is not a power of two");
  }
  const std::uint64_t sections = GetLe(image, pe + 6, 2);
  const std::uint64_t optional_size = GetLe(image, pe + 20, 2);
  // The minimum of 112 bytes also puts SizeOfHeaders (at 60) and Subsystem (at 68) inside the file
  // for the reads below.
  if (optional_size < kMinOptionalHeaderSize || optional + optional_size > image.size()) {
    throw fail("optional header of " + std::to_string(optional_size) +
               " bytes is short or ends past the end of the file");
  }
  // The table follows the optional header at its declared size, which varies with the number of
  // data directories.
  const std::uint64_t table = optional + optional_size;
  if (sections == 0 || sections > kMaxSections ||
      table + sections * EFI_COMMON_SECTION_HEADER_SIZE > image.size()) {
    throw fail("section table of " + std::to_string(sections) +
               " entries is empty, too long or ends past the end of the file");
  }
  if (GetLe(image, optional + kSizeOfHeadersOffset, 4) > image.size()) {
    throw fail("SizeOfHeaders is past the end of the file: the file is cut short");
  }
  for (std::uint64_t i = 0; i < sections; ++i) {
    const std::uint64_t entry = table + i * EFI_COMMON_SECTION_HEADER_SIZE;
    const std::uint64_t raw_size = GetLe(image, entry + 16, 4);
    const std::uint64_t raw_at = GetLe(image, entry + 20, 4);
    // A section without file bytes, such as uninitialised data, may carry any file offset.
    // Otherwise bytes at 0x400 of size 0x200 need a file of at least 0x600 bytes.
    if (raw_size != 0 && raw_at + raw_size > image.size()) {
      throw fail("section " + std::to_string(i + 1) + "'s bytes end at " +
                 std::to_string(raw_at + raw_size) + ", past the end of the file (" +
                 std::to_string(image.size()) + " bytes): the file is cut short");
    }
  }
  return {alignment, static_cast<std::uint16_t>(GetLe(image, pe + 4, 2)),
          static_cast<std::uint16_t>(GetLe(image, optional + kSubsystemOffset, 2))};
}

}  // namespace kbolt::ffs
