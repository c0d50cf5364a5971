/*
 * Builds a small firmware image in memory from the inside out: section bodies become sections,
 * sections a file, and files a volume. MakeFixture puts a PEI and a DXE volume into one LZMA
 * stream, wraps that in a GUID-defined section of a file in the first volume, and appends a
 * second, uncompressed volume. Contents are fixed patterns, so equal options give equal input to
 * the encoder. The Fixture returned carries the image with the offsets at which tests find its
 * parts.
 */
#include "tests/tools/kbolt-ovmf/OvmfFixture.h"

#include <algorithm>

#include "tools/kbolt-ovmf/LzmaStream.h"

namespace kbolt::ovmf::test {
namespace {

const GuidBytes FFS2 = ParseGuid("8C8CE578-8A3D-4F1C-9935-896185C32DD3");

void Append(Bytes &out, const Bytes &more) {
  out.insert(out.end(), more.begin(), more.end());
}

// Values wrap at 256, so the pattern repeats every 256 bytes; different seeds keep the payloads
// apart.
Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t index = 0; index < size; index++) {
    bytes[index] = static_cast<uint8_t>(seed + index * 7);
  }
  return bytes;
}

}  // namespace

Bytes SectionsOf(const std::vector<std::pair<uint8_t, Bytes>> &sections) {
  Bytes out;
  for (const auto &[type, body] : sections) {
    // Pads before a section and never after the last, so the result ends with the last body. A
    // 5-byte body makes 9 bytes, and the next section starts at 12.
    while (out.size() % 4 != 0) {
      out.push_back(0);
    }
    const size_t start = out.size();
    out.resize(start + 4);
    WriteLe(out, start, 3, body.size() + 4);
    out[start + 3] = type;
    Append(out, body);
  }
  return out;
}

Bytes FileOf(const GuidBytes &name, uint8_t type, const Bytes &body, uint8_t attributes) {
  Bytes file(EFI_FFS_FILE_HEADER_SIZE);
  std::copy(name.begin(), name.end(), file.begin());
  file[18] = type;
  file[19] = attributes;
  WriteLe(file, 20, 3, EFI_FFS_FILE_HEADER_SIZE + body.size());
  // The three low state bits are stored inverted because the volumes use erase polarity 1.
  file[23] = 0xF8;
  Append(file, body);
  // Runs last, once the other header fields and the body are in place; later changes to the bytes
  // would not be covered.
  SealFile(file, 0);
  return file;
}

Bytes VolumeOf(size_t size, const std::vector<Bytes> &files, const GuidBytes &name,
               unsigned alignmentLog2, size_t blockSize) {
  constexpr size_t HEADER = 0x48;
  // Starts fully erased, so gaps between files and the free space need no further writing. Only
  // the header is then zeroed, which also supplies the (0, 0) end of the block map at 0x40.
  Bytes volume(size, 0xFF);
  std::fill_n(volume.begin(), HEADER, 0);
  std::copy(FFS2.begin(), FFS2.end(), volume.begin() + 0x10);
  WriteLe(volume, 0x20, 8, size);
  std::copy_n("_FVH", 4, volume.begin() + 0x28);
  // Read/write status bits, erase polarity 1, the alignment.
  WriteLe(volume, 0x2C, 4, 0x0000FEFF | alignmentLog2 << 16);
  WriteLe(volume, 0x30, 2, HEADER);
  // Places the extended header directly after the main one, outside the checksummed range.
  WriteLe(volume, 0x34, 2, HEADER);
  volume[0x37] = 2;
  // The size must be a multiple of blockSize, or the single run would not cover the volume.
  WriteLe(volume, 0x38, 4, size / blockSize);
  WriteLe(volume, 0x3C, 4, blockSize);
  // Must follow the other header writes and run while the checksum field is still zero. A sum of
  // 0x1234 stores 0xEDCC, which brings the total to 0 modulo 0x10000.
  uint16_t sum = 0;
  for (size_t offset = 0; offset < HEADER; offset += 2) {
    sum = static_cast<uint16_t>(sum + ReadLe(volume, offset, 2));
  }
  WriteLe(volume, 0x32, 2, static_cast<uint16_t>(-sum));
  std::copy(name.begin(), name.end(), volume.begin() + HEADER);
  WriteLe(volume, HEADER + 16, 4, 20);
  // 0x48 + 20 is 0x5C, rounded up to 0x60 for the first file.
  size_t offset = (HEADER + 20 + 7) / 8 * 8;
  for (const Bytes &file : files) {
    // Nothing checks the room here, so the caller must choose a size that holds all files with
    // their rounding.
    std::copy(file.begin(), file.end(), volume.begin() + offset);
    offset = (offset + file.size() + 7) / 8 * 8;
  }
  return volume;
}

// The dependency expression is TRUE, END. The alignment is the raw 3-bit attribute field, not a
// byte count: 2 becomes 0x10, which stands for 128 bytes.
Bytes SmmFile(const GuidBytes &name, size_t payloadSize, uint8_t alignmentField) {
  return FileOf(name, EFI_FV_FILETYPE_SMM,
                SectionsOf({{0x1C, {0x06, 0x08}}, {0x10, Pattern(payloadSize, 0x4D)}}),
                static_cast<uint8_t>(alignmentField << 3));
}

Fixture MakeFixture(const FixtureOptions &options) {
  const Bytes dxeCore =
      FileOf(DXE_CORE_NAME, EFI_FV_FILETYPE_DXE_CORE, SectionsOf({{0x10, Pattern(0x321, 1)}}));
  const Bytes dxe =
      VolumeOf(options.dxeVolumeSize, {dxeCore}, ParseGuid("7CB8BDC9-F8EB-4F34-AAEA-3EE4AF6516A1"),
               options.dxeAlignmentLog2);
  const Bytes peim = FileOf(ParseGuid("11111111-2222-3333-4444-555555555555"), 0x06,
                            SectionsOf({{0x10, Pattern(0x100, 9)}}));
  // The SMM core goes into the PEI stand-in, so that the DXE volume holds the tests' files
  // only: the image is what decides whether an SMM driver can run, not the volume.
  std::vector<Bytes> peiFiles = {peim};
  if (options.smmCore) {
    peiFiles.push_back(FileOf(ParseGuid("5C3B8A10-2E4F-4D61-9A7B-0C1D2E3F4A5B"),
                              EFI_FV_FILETYPE_SMM_CORE, SectionsOf({{0x10, Pattern(0x40, 8)}})));
  }
  const Bytes pei = VolumeOf(0x2000, peiFiles, ParseGuid("6938079B-B503-4E3D-9D24-B28337A25806"));
  // The raw sections have odd lengths, so the volumes land at offsets that need the 4-byte
  // rounding: the first section ends at 0x25, the next starts at 0x28 and its volume at 0x2C.
  const Bytes decoded = SectionsOf({{0x19, Pattern(0x21, 3)},
                                    {EFI_SECTION_FIRMWARE_VOLUME_IMAGE, pei},
                                    {0x19, Pattern(5, 4)},
                                    {EFI_SECTION_FIRMWARE_VOLUME_IMAGE, dxe}});
  Bytes stream = LzmaEncode(decoded, {0x5D, 1u << 24});
  // In the LZMA header the decoded length follows the properties byte and the 4-byte dictionary
  // size; all ones mean it is unknown.
  if (options.unknownStreamSize) {
    std::fill_n(stream.begin() + 5, 8, 0xFF);
  }

  Bytes guided(0x14);
  const GuidBytes definition = ParseGuid(options.definitionGuid);
  std::copy(definition.begin(), definition.end(), guided.begin());
  // The data offset counts from the start of the section: 4 bytes of common header plus these
  // 0x14.
  WriteLe(guided, 16, 2, 0x18);
  WriteLe(guided, 18, 2, 0x01);
  Append(guided, stream);
  // Leaves only the GUID. The section and file sizes are computed afterwards, so they still agree
  // with the shortened body.
  if (options.guidedSectionCut) {
    guided.resize(16);
  }
  const Bytes compressed = FileOf(ParseGuid("9E21FD93-9C72-4C15-8C4B-E77F1DB2D792"),
                                  EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE,
                                  SectionsOf({{EFI_SECTION_GUID_DEFINED, guided}}));
  std::vector<Bytes> outerFiles = {compressed};
  if (options.fileAfterVolumeImage) {
    outerFiles.push_back(
        FileOf(ParseGuid("3B42EF57-16D3-44CB-8632-9C2B4A6DB5A0"), 0x01, Pattern(0x40, 2)));
  }
  Fixture fixture;
  // A size that is not a multiple of 0x1000 gets 1-byte blocks, so the block map still covers it
  // exactly.
  fixture.image = VolumeOf(options.firstVolumeSize, outerFiles,
                           ParseGuid("48DB5E17-707C-472D-91CD-1613E7EF51B0"), 4,
                           options.firstVolumeSize % 0x1000 == 0 ? 0x1000 : 1);
  // Where VolumeOf puts a first file. With the 24-byte file header and 0x18 bytes of section
  // header, the stream starts at 0x90.
  fixture.compressedFile = 0x60;
  fixture.compressedSize = compressed.size();
  fixture.streamOffset = fixture.compressedFile + EFI_FFS_FILE_HEADER_SIZE + 0x18;
  // Has to be taken before the append, while the image is still just the first volume.
  fixture.secStart = fixture.image.size();
  Append(fixture.image, VolumeOf(0x1000,
                                 {FileOf(ParseGuid("DF1CCEF6-F301-4A63-9661-FC6030DCC880"), 0x03,
                                         SectionsOf({{0x10, Pattern(0x80, 6)}}))},
                                 ParseGuid("763BED0D-DE9F-48F5-81F1-3E90E1B1A015")));
  return fixture;
}

}  // namespace kbolt::ovmf::test
