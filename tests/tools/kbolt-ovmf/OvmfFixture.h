// A small image shaped like OVMF's code image, for kbolt-ovmf's tests: a first volume with
// one volume-image file holding an LZMA GUID-defined section, whose stream holds a raw
// section, a PEI volume, and a DXE volume with a DXE core and free space; then a stand-in
// for the SEC volume. Every size is small, so that a test builds it in microseconds and can
// break any one field of it.
#pragma once

#include <string>

#include "tools/firmware-storage/FirmwareVolume.h"

namespace kbolt::ovmf::test {

using namespace kbolt::ffs;

// Sections with 4-byte alignment between them, from the start of the buffer.
Bytes SectionsOf(const std::vector<std::pair<uint8_t, Bytes>> &sections);
// A sealed FFS file of Type with Attributes, holding Body (its sections) after the header.
Bytes FileOf(const GuidBytes &name, uint8_t type, const Bytes &body, uint8_t attributes = 0);
// A volume of Size bytes (FFS2, erase polarity 1, aligned to 1 << AlignmentLog2, one block
// map entry of BlockSize blocks, an extended header naming it) holding Files back to
// back, 8-byte aligned, the rest erased.
Bytes VolumeOf(size_t size, const std::vector<Bytes> &files, const GuidBytes &name,
               unsigned alignmentLog2 = 4, size_t blockSize = 0x1000);

struct FixtureOptions {
  size_t dxeVolumeSize = 0x8000;
  unsigned dxeAlignmentLog2 = 4;  // 16 bytes, as OVMF's
  // The first volume's size; one that is not a multiple of 4 KiB has 1-byte blocks.
  size_t firstVolumeSize = 0x10000;
  // A file after the volume-image file in the first volume.
  bool fileAfterVolumeImage = false;
  // The GUID-defined section ends after its GUID, without DataOffset and Attributes.
  bool guidedSectionCut = false;
  std::string definitionGuid = "EE4E5898-3914-4259-9D6E-DC7BD79403CF";
  bool unknownStreamSize = false;
  // An SMM core file, as OVMF's SMM builds have, so that SMM drivers may go in.
  bool smmCore = true;
};

// Where the parts of the fixture are, for tests that break one of them.
struct Fixture {
  Bytes image;
  size_t compressedFile;  // the volume-image file in the first volume
  size_t streamOffset;    // the LZMA stream in the image
  size_t secStart;        // the stand-in SEC volume after the first volume
  size_t compressedSize;  // the volume-image file's size
};

Fixture MakeFixture(const FixtureOptions &options = {});
// An SMM file with a PE32 section of PayloadSize bytes and the given data alignment field.
Bytes SmmFile(const GuidBytes &name, size_t payloadSize, uint8_t alignmentField = 0);

inline const GuidBytes DXE_CORE_NAME = ParseGuid("D6A2CB7F-6A18-4E2F-B43B-9920A733700A");

}  // namespace kbolt::ovmf::test
