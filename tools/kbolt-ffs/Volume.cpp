/*
 * Lays FFS files one after another behind a reserved header, bridges alignment gaps with pad
 * files, and extends the result with erased bytes to the chosen size. The header is filled in
 * last, because it records the final size and the largest alignment met on the way, and its
 * checksum covers the other fields.
 */
#include "tools/kbolt-ffs/Volume.h"

#include <algorithm>
#include <set>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FirmwareStorage.h"
#include "tools/firmware-storage/FirmwareVolume.h"
#include "tools/firmware-storage/Guid.h"

namespace kbolt::ffs {
namespace {

constexpr const char *kFfs2Guid = "8C8CE578-8A3D-4F1C-9935-896185C32DD3";
constexpr std::size_t kBlockMapOffset = EFI_FV_HEADER_SIZE;
// One (NumBlocks, Length) run and the (0, 0) that ends the map.
constexpr std::size_t kHeaderLength = EFI_FV_HEADER_SIZE + 16;
// Bounds the memory a volume takes; firmware volumes are a few MiB.
constexpr std::size_t kMaxVolumeSize = std::size_t{1} << 30;

// The data alignment a file declares, after the checks the firmware's own reader makes:
// a damaged file is never packaged.
std::size_t CheckedFileAlignment(const VolumeInput &input) {
  try {
    const FfsFile file = CheckStandaloneFile(input.file);
    return FileDataAlignment(file.attributes);
  } catch (const FfsError &error) {
    // The same error is thrown again with the path in front, since the checker sees only bytes.
    throw FfsError(input.path + ": " + error.what() + "; give a file made by 'kbolt-ffs file'");
  }
}

}  // namespace

Bytes BuildVolume(const VolumeContents &contents) {
  // Refusing zero here protects the modulo and division by block_size below. A multiple of 8 also
  // keeps the volume's end on a file boundary.
  if (contents.block_size < 8 || contents.block_size % 8 != 0 ||
      contents.block_size > kMaxVolumeSize) {
    throw FfsError("--block-size " + std::to_string(contents.block_size) +
                   " is not a block size: give a multiple of 8, such as 4096");
  }
  if (contents.files.empty()) throw FfsError("no FFS files given: name at least one");

  // The header space is zeroed, and the fields not written below, such as the first 16 bytes, stay
  // zero.
  Bytes volume(kHeaderLength, 0);
  std::size_t largest_alignment = EFI_FFS_FILE_ALIGNMENT;
  std::set<std::string> names;
  for (const VolumeInput &input : contents.files) {
    const std::size_t alignment = CheckedFileAlignment(input);
    // A file's name is the GUID in its first 16 bytes. Its text form serves both as the key for
    // finding duplicates and in the message.
    const std::string name = FormatGuid([&] {
      GuidBytes g{};
      std::copy(input.file.begin(), input.file.begin() + 16, g.begin());
      return g;
    }());
    if (!names.insert(name).second) {
      throw FfsError(input.path + ": a file named " + name +
                     " is already in the volume: give each file once");
    }
    largest_alignment = std::max(largest_alignment, alignment);
    // Up to 7 erased bytes bring the next file onto an 8-byte boundary.
    volume.resize(AlignUp(volume.size(), EFI_FFS_FILE_ALIGNMENT), kErasedByte);
    // The alignment applies to the file's data, not its header: with a 24-byte header, data on a
    // 4096-byte boundary means a file starting at, say, 0xFE8. The space skipped becomes a pad
    // file.
    const std::size_t at = PlaceFile(volume.size(), alignment);
    if (at != volume.size()) {
      const std::size_t gap = volume.size();
      volume.resize(at);
      WritePadFile(volume, gap, at - gap);
    }
    volume.insert(volume.end(), input.file.begin(), input.file.end());
    if (volume.size() > kMaxVolumeSize) {
      throw FfsError(input.path + ": the volume passes 1 GiB: give fewer files");
    }
  }

  // With 4096-byte blocks, 10000 bytes need 12288. A --size of 16384 is then accepted and 8192
  // refused.
  const std::size_t needed = AlignUp(volume.size(), contents.block_size);
  const std::size_t size = contents.size.value_or(needed);
  if (size % contents.block_size != 0 || size < needed || size > kMaxVolumeSize) {
    throw FfsError("--size " + std::to_string(size) + " does not fit: the files need " +
                   std::to_string(needed) + " bytes; give a multiple of the block size (" +
                   std::to_string(contents.block_size) + ") from there up to 1 GiB");
  }
  volume.resize(size, kErasedByte);

  const GuidBytes ffs2 = ParseGuid(kFfs2Guid);
  std::copy(ffs2.begin(), ffs2.end(), volume.begin() + 0x10);
  PutLe(volume, 0x20, size, 8);
  PutLe(volume, 0x28, EFI_FVH_SIGNATURE, 4);
  // The header holds the alignment as an exponent: 8 gives 3 and 4096 gives 12. It must cover the
  // strictest file, whose data is aligned only relative to the volume's start.
  unsigned alignment_log2 = 0;
  while ((std::size_t{1} << alignment_log2) < largest_alignment) ++alignment_log2;
  PutLe(volume, 0x2C, kVolumeAttributes | alignment_log2 << EFI_FVB2_ALIGNMENT_SHIFT, 4);
  PutLe(volume, 0x30, kHeaderLength, 2);
  volume[0x37] = EFI_FVH_REVISION;
  PutLe(volume, kBlockMapOffset, size / contents.block_size, 4);
  PutLe(volume, kBlockMapOffset + 4, contents.block_size, 4);
  // This must follow every other header write, while the checksum field at 0x32 is still zero.
  // Storing the negated sum makes the header's 16-bit words add up to zero: a sum of 0xFFF0 stores
  // 0x0010.
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kHeaderLength; i += 2) {
    sum = static_cast<std::uint16_t>(sum + GetLe(volume, i, 2));
  }
  PutLe(volume, 0x32, static_cast<std::uint16_t>(0x10000 - sum), 2);
  return volume;
}

}  // namespace kbolt::ffs
