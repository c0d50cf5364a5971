/*
 * Parses and checks firmware volumes and the FFS files and sections in them, and writes the header
 * fields and checksums of files placed in a volume. The FirmwareVolume constructor settles the
 * volume header first, then walks the files through ReadFileHeader up to the free space.
 * CheckStandaloneFile puts a single file through the same header check, then through ReadSections.
 * On the writing side, PlaceFile picks an offset, WritePadFile fills a gap and SealFile computes
 * the checksums last. Input that breaks a rule ends in an FfsError.
 */
#include "tools/firmware-storage/FirmwareVolume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/firmware-storage/FfsError.h"

namespace kbolt::ffs {
namespace {

// Both GUIDs are kept in the byte order they have in a volume, so the constructor can compare them
// with the 16 bytes at 0x10 without converting.
constexpr GuidBytes FFS2_GUID = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                                 0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
constexpr GuidBytes FFS3_GUID = {0x7A, 0xC0, 0x73, 0x54, 0xCB, 0x3D, 0xCA, 0x4D,
                                 0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A};

// A loop bound far above any real volume: a volume whose files or sections are all 8
// bytes long would have at most this many.
constexpr size_t WALK_LIMIT = 1u << 22;

// Leaves out byte 17 (the data checksum) and byte 23 (the state), which the header checksum does
// not cover. Byte 16, the header checksum itself, is included, so an intact header sums to 0
// modulo 256.
uint8_t HeaderSum(ByteView header) {
  uint8_t sum = 0;
  for (size_t index = 0; index < EFI_FFS_FILE_HEADER_SIZE; index++) {
    if (index != 17 && index != 23) {
      sum = static_cast<uint8_t>(sum + header[index]);
    }
  }
  return sum;
}

uint8_t DataSum(ByteView data) {
  uint8_t sum = 0;
  for (uint8_t byte : data) {
    sum = static_cast<uint8_t>(sum + byte);
  }
  return sum;
}

// True for an empty range, so a volume filled to its last byte passes the free space check.
bool AllErased(ByteView data) {
  return std::all_of(data.begin(), data.end(), [](uint8_t byte) { return byte == 0xFF; });
}

// Reads the file header at Offset of a volume of Length bytes and checks it.
FfsFile ReadFileHeader(ByteView data, size_t offset, size_t length, const char *where) {
  // The caller must have made sure that a whole header lies between the offset and the end of the
  // data; the size field is checked only further down.
  const ByteView header = data.subspan(offset, EFI_FFS_FILE_HEADER_SIZE);
  FfsFile file;
  file.offset = offset;
  std::copy_n(header.begin(), 16, file.name.begin());
  file.type = header[18];
  file.attributes = header[19];
  file.size = ReadLe(data, offset + 20, 3);
  const std::string at =
      std::string(where) + " file " + FormatGuid(file.name) + " at " + Hex(offset);
  if ((file.attributes & FFS_ATTRIB_LARGE_FILE) != 0) {
    throw FfsError(at + ": a large file (extended header), which this tool does not handle");
  }
  // The size counts the header too. The lower bound keeps the body length below from wrapping
  // around, and the upper one keeps the body inside the volume.
  if (file.size < EFI_FFS_FILE_HEADER_SIZE || file.size > length - offset) {
    throw FfsError(at + ": size " + Hex(file.size) + " does not fit the " + Hex(length) + "-byte " +
                   where);
  }
  if (HeaderSum(header) != 0) {
    throw FfsError(at + ": header checksum is wrong");
  }
  const uint8_t state = header[23];
  // With erase polarity 1 a state bit is set by clearing it, hence the inversion. A deleted file
  // is let through, because the walk needs its size to reach the next file.
  if (state != EFI_FILE_STATE_WRITTEN && (static_cast<uint8_t>(~state) & EFI_FILE_DELETED) == 0) {
    throw FfsError(at + ": state " + Hex(state) + " is not a complete file");
  }
  const ByteView body =
      data.subspan(offset + EFI_FFS_FILE_HEADER_SIZE, file.size - EFI_FFS_FILE_HEADER_SIZE);
  if ((file.attributes & FFS_ATTRIB_CHECKSUM) != 0) {
    if (static_cast<uint8_t>(DataSum(body) + header[17]) != 0) {
      throw FfsError(at + ": data checksum is wrong");
    }
  } else if (header[17] != FFS_FIXED_CHECKSUM) {
    throw FfsError(at + ": data checksum byte is " + Hex(header[17]) +
                   " without the checksum attribute (0xAA expected)");
  }
  return file;
}

}  // namespace

// The width may be at most 4, as the result has 32 bits; the constructor reads the 64-bit volume
// length in two halves. Bytes 34 12 00 with width 3 give 0x1234.
uint32_t ReadLe(ByteView data, size_t offset, size_t width) {
  uint32_t value = 0;
  for (size_t index = 0; index < width; index++) {
    value |= static_cast<uint32_t>(data[offset + index]) << (8 * index);
  }
  return value;
}

// Bits of the value beyond the width are dropped without an error, so the caller has to know that
// it fits.
void WriteLe(Bytes &data, size_t offset, size_t width, uint64_t value) {
  for (size_t index = 0; index < width; index++) {
    data[offset + index] = static_cast<uint8_t>(value >> (8 * index));
  }
}

// Succeeds only when a section ends exactly at the end offset; an empty range or trailing padding
// throws.
std::vector<Section> ReadSections(ByteView data, size_t base, size_t begin, size_t end) {
  std::vector<Section> sections;
  size_t offset = begin;
  while (offset < end && sections.size() < WALK_LIMIT) {
    if (end - offset < 4) {
      throw FfsError("a section header at " + Hex(offset) + " is cut off");
    }
    Section section;
    section.offset = offset;
    section.size = ReadLe(data, offset, 3);
    section.type = data[offset + 3];
    section.header = 4;
    // This value in the 24-bit size field means that the real size is in the 32 bits after the
    // type, which makes the header 8 bytes.
    if (section.size == EFI_SECTION_SIZE_EXTENDED) {
      if (end - offset < 8) {
        throw FfsError("an extended section header at " + Hex(offset) + " is cut off");
      }
      section.size = ReadLe(data, offset + 4, 4);
      section.header = 8;
    }
    // Requiring at least the header's size also guarantees that the walk moves forward: a size of
    // 0 would otherwise loop on the same offset.
    if (section.size < section.header || section.size > end - offset) {
      throw FfsError("the section at " + Hex(offset) + " (type " + Hex(section.type) +
                     ") has size " + Hex(section.size) + ", which does not fit");
    }
    sections.push_back(section);
    const size_t next = offset + section.size;
    if (next == end) {
      return sections;
    }
    // Padding is counted from the base, not from the start of the data. With base 24, a 6-byte
    // section at 24 ends at 30, and the next one starts at 32.
    offset = base + AlignUp(next - base, 4);
  }
  throw FfsError("the sections do not end where their file does (at " + Hex(end) + ")");
}

// The same 3-bit field selects from either table: 3 means 512 bytes, or 1 MiB with the second
// attribute set.
size_t FileDataAlignment(uint8_t attributes) {
  const unsigned field = (attributes >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT) & 7;
  return (attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? kLargeDataAlignments[field]
                                                         : kDataAlignments[field];
}

// It is the data after the header that gets aligned, not the header. The gap left before the file
// is either 0 or large enough for a pad file's header. For offset 80 and alignment 16, the first
// candidate is 88, a gap of only 8, so the file moves to 104 and its data to 128.
size_t PlaceFile(size_t offset, size_t alignment) {
  size_t start = offset;
  if ((start + EFI_FFS_FILE_HEADER_SIZE) % alignment != 0) {
    start = AlignUp(offset + EFI_FFS_FILE_HEADER_SIZE, alignment) - EFI_FFS_FILE_HEADER_SIZE;
    while (start - offset < EFI_FFS_FILE_HEADER_SIZE) {
      start += alignment;
    }
  }
  return start;
}

// The size includes the header, so it must be at least that large, fit in 24 bits and stay inside
// the volume.
void WritePadFile(Bytes &volume, size_t offset, size_t size) {
  std::fill_n(volume.begin() + offset, EFI_FFS_FILE_HEADER_SIZE, 0);
  std::fill_n(volume.begin() + offset + EFI_FFS_FILE_HEADER_SIZE, size - EFI_FFS_FILE_HEADER_SIZE,
              kErasedByte);
  volume[offset + 18] = EFI_FV_FILETYPE_FFS_PAD;
  volume[offset + 19] = 0;
  WriteLe(volume, offset + 20, 3, size);
  volume[offset + 23] = EFI_FILE_STATE_WRITTEN;
  SealFile(volume, offset);
}

// Call this after the other header fields and the body are final, since a later change would
// invalidate the checksums.
void SealFile(Bytes &volume, size_t offset) {
  const size_t size = ReadLe(volume, offset + 20, 3);
  volume[offset + 16] = 0;
  volume[offset + 17] = 0;
  const ByteView view(volume);
  // Storing the negated sum brings the total to 0: a sum of 0x30 gives 0xD0. Byte 16 had to be
  // zeroed first because HeaderSum counts it.
  volume[offset + 16] = static_cast<uint8_t>(-HeaderSum(view.subspan(offset)));
  if ((volume[offset + 19] & FFS_ATTRIB_CHECKSUM) != 0) {
    volume[offset + 17] = static_cast<uint8_t>(
        -DataSum(view.subspan(offset + EFI_FFS_FILE_HEADER_SIZE, size - EFI_FFS_FILE_HEADER_SIZE)));
  } else {
    volume[offset + 17] = FFS_FIXED_CHECKSUM;
  }
}

FfsFile CheckStandaloneFile(ByteView data) {
  // Likely mix-ups are recognised before the general checks, so that the message can say what to
  // give instead.
  if (data.size() >= 2 && data[0] == 'M' && data[1] == 'Z') {
    throw FfsError("this is a PE image, not an FFS file: pack it first with 'kbolt-ffs file'");
  }
  if (data.size() >= 0x2C && std::memcmp(data.data() + 0x28, "_FVH", 4) == 0) {
    throw FfsError(
        "this is a firmware volume, not an FFS file: give the FFS file it holds (the .ffs)");
  }
  if (data.size() < EFI_FFS_FILE_HEADER_SIZE) {
    throw FfsError("not an FFS file: " + std::to_string(data.size()) +
                   " bytes, shorter than a file header");
  }
  const FfsFile file = ReadFileHeader(data, 0, data.size(), "FFS");
  // ReadFileHeader already refuses a size larger than the data; this also refuses extra bytes
  // after the file.
  if (file.size != data.size()) {
    throw FfsError("not an FFS file: its header gives size " + Hex(file.size) + " but it holds " +
                   Hex(data.size()) + " bytes");
  }
  // Needed besides ReadFileHeader's own test, which also accepts deleted files.
  if (data[23] != EFI_FILE_STATE_WRITTEN) {
    throw FfsError("not a dispatchable FFS file: state " + Hex(data[23]));
  }
  switch (file.type) {
    case EFI_FV_FILETYPE_PEIM:
    case EFI_FV_FILETYPE_DRIVER:
    case EFI_FV_FILETYPE_APPLICATION:
    case EFI_FV_FILETYPE_SMM:
      break;
    default:
      throw FfsError("FFS file type " + Hex(file.type) +
                     " is not one this tool adds (peim 0x06, driver 0x07, application 0x09, "
                     "smm 0x0A)");
  }
  try {
    kbolt::ffs::CheckFileName(file.name, "not a file to add");
  } catch (const kbolt::ffs::FfsError &error) {
    throw FfsError(error.what());
  }
  // Called only for its checks; the list of sections is not used.
  ReadSections(data, EFI_FFS_FILE_HEADER_SIZE, EFI_FFS_FILE_HEADER_SIZE, file.size);
  return file;
}

FirmwareVolume::FirmwareVolume(ByteView data) {
  if (data.size() < EFI_FV_HEADER_SIZE + 16) {
    throw FfsError("too short for a firmware volume header (" + std::to_string(data.size()) +
                   " bytes)");
  }
  if (std::memcmp(data.data() + 0x28, "_FVH", 4) != 0) {
    throw FfsError("no firmware volume signature \"_FVH\"");
  }
  GuidBytes fileSystem;
  std::copy_n(data.begin() + 0x10, 16, fileSystem.begin());
  if (fileSystem != FFS2_GUID && fileSystem != FFS3_GUID) {
    throw FfsError("file system " + FormatGuid(fileSystem) + " is not FFS2 or FFS3");
  }
  const uint64_t length =
      ReadLe(data, 0x20, 4) | (static_cast<uint64_t>(ReadLe(data, 0x24, 4)) << 32);
  const uint32_t attributes = ReadLe(data, 0x2C, 4);
  const size_t headerLength = ReadLe(data, 0x30, 2);
  const size_t extOffset = ReadLe(data, 0x34, 2);
  if (data[0x37] != 2) {
    throw FfsError("firmware volume revision " + std::to_string(data[0x37]) + " (2 expected)");
  }
  // The header length must be even because the checksum adds 16-bit words. Together with the
  // length check below, this keeps the checksum loop inside the data.
  if (headerLength < EFI_FV_HEADER_SIZE + 8 || headerLength % 2 != 0 || headerLength > length) {
    throw FfsError("firmware volume header length " + Hex(headerLength) + " is not valid");
  }
  if (length > data.size()) {
    throw FfsError("the firmware volume is " + Hex(length) + " bytes but only " + Hex(data.size()) +
                   " are there (truncated)");
  }
  uint16_t sum = 0;
  for (size_t offset = 0; offset < headerLength; offset += 2) {
    sum = static_cast<uint16_t>(sum + ReadLe(data, offset, 2));
  }
  if (sum != 0) {
    throw FfsError("firmware volume header checksum is wrong");
  }
  if ((attributes & EFI_FVB2_ERASE_POLARITY) == 0) {
    throw FfsError("firmware volume with erase polarity 0, which this tool does not handle");
  }
  uint64_t mapped = 0;
  size_t entry = EFI_FV_HEADER_SIZE;
  for (;; entry += 8) {
    if (entry + 8 > headerLength) {
      throw FfsError("firmware volume block map has no end entry");
    }
    const uint64_t blocks = ReadLe(data, entry, 4);
    const uint64_t blockLength = ReadLe(data, entry + 4, 4);
    if (blocks == 0 && blockLength == 0) {
      break;
    }
    // Each entry is a block count and a block length: 16 blocks of 0x1000 cover 0x10000 bytes.
    mapped += blocks * blockLength;
  }
  if (mapped != length) {
    throw FfsError("firmware volume block map covers " + Hex(mapped) + " bytes, not its " +
                   Hex(length));
  }
  length_ = static_cast<size_t>(length);
  alignment_ = size_t{1} << ((attributes >> 16) & 0x1F);
  filesStart_ = headerLength;
  if (extOffset != 0) {
    // The 20 bytes are the volume's name GUID and the 4-byte size read next.
    if (extOffset < headerLength || extOffset + 20 > length_) {
      throw FfsError("firmware volume extended header offset " + Hex(extOffset) + " is not valid");
    }
    const size_t extSize = ReadLe(data, extOffset + 16, 4);
    if (extSize < 20 || extSize > length_ - extOffset) {
      throw FfsError("firmware volume extended header size " + Hex(extSize) + " is not valid");
    }
    hasName_ = true;
    std::copy_n(data.begin() + extOffset, 16, name_.begin());
    filesStart_ = extOffset + extSize;
  }
  filesStart_ = AlignUp(filesStart_, EFI_FFS_FILE_ALIGNMENT);

  // Aligning can step past the end of the volume; without the clamp, here and in the loop, the
  // subtraction from the length would wrap around.
  size_t offset = std::min(filesStart_, length_);
  while (files_.size() < WALK_LIMIT) {
    if (length_ - offset < EFI_FFS_FILE_HEADER_SIZE ||
        AllErased(data.subspan(offset, EFI_FFS_FILE_HEADER_SIZE))) {
      break;
    }
    const FfsFile file = ReadFileHeader(data, offset, length_, "volume");
    files_.push_back(file);
    offset = std::min(AlignUp(offset + file.size, EFI_FFS_FILE_ALIGNMENT), length_);
  }
  freeStart_ = offset;
  // Bytes of the input beyond the volume's own length are not looked at.
  if (!AllErased(data.subspan(freeStart_, length_ - freeStart_))) {
    throw FfsError("data after the free space at " + Hex(freeStart_) +
                   " of the firmware volume, which this tool does not handle");
  }
}

}  // namespace kbolt::ffs
