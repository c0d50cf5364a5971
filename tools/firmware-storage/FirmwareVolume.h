// Reading and checking PI firmware volumes, FFS files and sections (PI Volume 3), as far
// as the packaging tools need them, and the two things both writers of volumes do: place
// a file so that its data lands aligned, and fill the gap before it with a pad file.
// Everything is checked as it is read; what is not understood is refused with an FfsError
// naming the problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/firmware-storage/Bytes.h"
#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FirmwareStorage.h"
#include "tools/firmware-storage/Guid.h"

namespace kbolt::ffs {

uint32_t ReadLe(ByteView data, size_t offset, size_t width);
void WriteLe(Bytes &data, size_t offset, size_t width, uint64_t value);

struct FfsFile {
  size_t offset;  // from the start of the volume
  size_t size;    // header included, as the header states
  GuidBytes name;
  uint8_t type;
  uint8_t attributes;
  size_t DataOffset() const { return offset + EFI_FFS_FILE_HEADER_SIZE; }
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

// Where a file whose data asks for `alignment` starts, at `offset` (8-byte aligned, from
// the start of the volume) or after it: its data lands aligned, and the gap before it is
// either none or one a pad file's header fits in (a gap too small is widened by one more
// alignment step).
size_t PlaceFile(size_t offset, size_t alignment);

// A pad file of `size` bytes (header included, at least a header) at `offset`: no name, no
// attributes, erased bytes as its data, sealed, in the written state.
void WritePadFile(Bytes &volume, size_t offset, size_t size);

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
  const GuidBytes &Name() const { return name_; }

 private:
  size_t length_ = 0;
  size_t filesStart_ = 0;
  size_t freeStart_ = 0;
  size_t alignment_ = 1;
  std::vector<FfsFile> files_;
  bool hasName_ = false;
  GuidBytes name_{};
};

}  // namespace kbolt::ffs
