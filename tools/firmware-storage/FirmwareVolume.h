// Reading and checking PI firmware volumes, FFS files and sections (PI Volume 3), as far
// as kbolt-ovmf needs them. Everything is checked as it is read; what is not understood
// is refused with a FirmwareError naming the problem.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/kbolt-ffs/Bytes.h"
#include "tools/kbolt-ffs/Guid.h"

namespace kbolt::ovmf {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using Guid = kbolt::ffs::GuidBytes;

struct FirmwareError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using kbolt::ffs::AlignUp;
using kbolt::ffs::FormatGuid;
using kbolt::ffs::Hex;
using kbolt::ffs::ParseGuid;

inline constexpr uint8_t FILE_TYPE_PEI_CORE = 0x04;
inline constexpr uint8_t FILE_TYPE_DXE_CORE = 0x05;
inline constexpr uint8_t FILE_TYPE_PEIM = 0x06;
inline constexpr uint8_t FILE_TYPE_DRIVER = 0x07;
inline constexpr uint8_t FILE_TYPE_APPLICATION = 0x09;
inline constexpr uint8_t FILE_TYPE_SMM = 0x0A;
inline constexpr uint8_t FILE_TYPE_VOLUME_IMAGE = 0x0B;
inline constexpr uint8_t FILE_TYPE_SMM_CORE = 0x0D;
inline constexpr uint8_t FILE_TYPE_PAD = 0xF0;

inline constexpr uint8_t SECTION_GUID_DEFINED = 0x02;
inline constexpr uint8_t SECTION_PE32 = 0x10;
inline constexpr uint8_t SECTION_TE = 0x12;
inline constexpr uint8_t SECTION_USER_INTERFACE = 0x15;
inline constexpr uint8_t SECTION_VOLUME_IMAGE = 0x17;

inline constexpr size_t FILE_HEADER_SIZE = 24;
inline constexpr size_t FILE_ALIGNMENT = 8;

uint32_t ReadLe(ByteView data, size_t offset, size_t width);
void WriteLe(Bytes &data, size_t offset, size_t width, uint64_t value);

struct FfsFile {
  size_t offset;  // from the start of the volume
  size_t size;    // header included, as the header states
  Guid name;
  uint8_t type;
  uint8_t attributes;
  size_t DataOffset() const { return offset + FILE_HEADER_SIZE; }
};

struct Section {
  size_t offset;  // from the start of the buffer the sections were read from
  size_t size;    // header included
  size_t header;  // 4, or 8 for the extended size form
  uint8_t type;
};

// Sections laid out back to back from Begin to End, each 4-byte aligned from Base. The
// last one must end exactly at End.
std::vector<Section> ReadSections(ByteView data, size_t base, size_t begin, size_t end);

// The data alignment an FFS file asks for, in bytes.
size_t FileDataAlignment(uint8_t attributes);

// Makes the header checksum (and, with FFS_ATTRIB_CHECKSUM, the data checksum) of the file
// at Offset right for its current contents.
void SealFile(Bytes &volume, size_t offset);

// One FFS file on its own, as kbolt-ffs writes it: a valid header, valid checksums, a
// type that may be dispatched, sections that fill it exactly.
FfsFile CheckStandaloneFile(ByteView file);

class FirmwareVolume {
 public:
  // Checks the header of the volume at the start of Data (Data may extend past it).
  explicit FirmwareVolume(ByteView data);

  size_t Length() const { return length_; }
  // Where the files begin (after the header and the extended header).
  size_t FilesStart() const { return filesStart_; }
  // Where the erased space after the last file begins.
  size_t FreeStart() const { return freeStart_; }
  const std::vector<FfsFile> &Files() const { return files_; }
  // The alignment the volume's attributes promise for its own start (EFI_FVB2_ALIGNMENT):
  // no file in it can have its data aligned to more.
  size_t Alignment() const { return alignment_; }
  bool HasName() const { return hasName_; }
  const Guid &Name() const { return name_; }

 private:
  size_t length_ = 0;
  size_t filesStart_ = 0;
  size_t freeStart_ = 0;
  size_t alignment_ = 1;
  std::vector<FfsFile> files_;
  bool hasName_ = false;
  Guid name_{};
};

}  // namespace kbolt::ovmf
