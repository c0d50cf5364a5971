// kbolt-ovmf on a small OVMF-shaped image (tests/tools/kbolt-ovmf/OvmfFixture.h) and, when the ovmf
// package is installed, on the real OVMF_CODE_4M.secboot.fd.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/tools/kbolt-ovmf/OvmfFixture.h"
#include "tools/kbolt-ovmf/OvmfImage.h"

namespace kbolt::ovmf::test {
namespace {

// Fixed names for the files the tests insert. They differ from each other and from DXE_CORE_NAME,
// so a lookup by name can match only one file. The expected messages that start with "no file
// E9542CA6" spell out SECOND, so changing its GUID means changing them too.
const GuidBytes FIRST = ParseGuid("85999B52-A726-466C-8A0A-3766D6A1D6A0");
const GuidBytes SECOND = ParseGuid("E9542CA6-98AC-457E-879F-C0AD02467C2E");
// Values for SmmFile's alignment field, which holds a code and not a power of two: code 1 asks for
// 16 bytes and code 5 for 4 KiB.
constexpr uint8_t ALIGN_16 = 1;
constexpr uint8_t ALIGN_4K = 5;

// Turns a refusal into text that a test can compare. Only FfsError is caught; another exception
// type leaves this function and fails the test. Success gives the fixed text "(no error)", which
// contains none of the expected messages, so a missing refusal fails a find() check as well.
std::string ErrorOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const FfsError &error) {
    return error.what();
  }
  return "(no error)";
}

// The DXE volume of an image as kbolt-ovmf's own reader sees it, and the bytes of it.
struct Reread {
  // Held on the heap, so the image keeps its address when a Reread is returned or moved.
  std::unique_ptr<OvmfImage> image;
  std::vector<FfsFile> files;
};

// Parses the bytes from scratch, so a test sees what was written and not what the editing object
// remembers. An image that the reader refuses throws out of here and fails the test.
Reread Read(const Bytes &bytes) {
  Reread out{std::make_unique<OvmfImage>(bytes), {}};
  out.files = out.image->DxeVolume().Files();
  return out;
}

TEST(OvmfInsert, FilesLandAfterTheLastOneAlignedAsTheyAskAndTheRestOfTheImageStays) {
  // The DXE volume must itself be aligned to 4 KiB here (1 << 12), or the second file's alignment
  // request would be refused.
  const Fixture fixture = MakeFixture({.dxeAlignmentLog2 = 12});
  const OvmfImage image(fixture.image);
  const Bytes first = SmmFile(FIRST, 0x123);
  const Bytes second = SmmFile(SECOND, 0x80, ALIGN_4K);
  // Insert returns a new image and leaves this one as it was; the free space check at the end
  // still needs the old numbers.
  const Bytes output = image.Insert({{"first.ffs", first}, {"second.ffs", second}});

  // The size is asserted first because the comparison below reads the output from secStart for as
  // many bytes as the fixture has there. A shorter output would be read past its end.
  ASSERT_EQ(output.size(), fixture.image.size());
  EXPECT_TRUE(std::equal(fixture.image.begin() + fixture.secStart, fixture.image.end(),
                         output.begin() + fixture.secStart))
      << "the volume after the first one is left as it was";
  const Reread reread = Read(output);
  // DXE core, the first file, a pad file that brings the second file's data to 4 KiB, the
  // second file.
  ASSERT_EQ(reread.files.size(), 4u);
  EXPECT_EQ(reread.files[0].name, DXE_CORE_NAME);
  EXPECT_EQ(reread.files[1].name, FIRST);
  // The DXE core is 0x33D bytes long, not a multiple of 8, so this holds only if the gap after it
  // is filled before the next file starts.
  EXPECT_EQ(reread.files[1].offset % 8, 0u);
  EXPECT_EQ(reread.files[2].type, EFI_FV_FILETYPE_FFS_PAD);
  EXPECT_EQ(reread.files[3].name, SECOND);
  // The alignment counts for the file's data, not for its header. For data at 0x1000, the
  // 0x18-byte header has to start at 0xFE8, which is why a pad file is needed before it.
  EXPECT_EQ(reread.files[3].DataOffset() % 0x1000, 0u);
  // Free space shrinks by the whole stretch from the old free start to the end of the second file,
  // so the gaps and the pad file count as used. The stretch is rounded up to 8, since a next file
  // could start only there: 0x1001 bytes would count as 0x1008.
  EXPECT_EQ(
      reread.image->DxeVolumeFree(),
      image.DxeVolumeFree() -
          (reread.files[3].offset + second.size() - image.DxeVolume().FreeStart() + 7) / 8 * 8);
}

TEST(OvmfInsert, AddedFilesAreByteForByteTheGivenOnes) {
  const Fixture fixture = MakeFixture();
  const Bytes file = SmmFile(FIRST, 0x200);
  const Bytes output = OvmfImage(fixture.image).Insert({{"first.ffs", file}});
  // Through an independent path: liblzma decodes the rewritten stream, and the file's
  // bytes appear in it exactly once.
  const OvmfImage reread(output);
  const FfsFile &added = reread.DxeVolume().Files().back();
  EXPECT_EQ(added.size, file.size());
  LzmaProperties properties;
  // The new stream's length comes from the output, because recompressing changes it. The 3-byte
  // size at offset 20 of the file header covers the whole file; taking off the file header and the
  // 0x18-byte GUID-defined section header (4 common bytes, 16 of GUID, 2 each of DataOffset and
  // Attributes) leaves the stream.
  const size_t streamSize =
      ReadLe(output, fixture.compressedFile + 20, 3) - EFI_FFS_FILE_HEADER_SIZE - 0x18;
  // The stream offset of the untouched fixture still holds, because the file keeps its place and
  // the headers before the stream keep their length.
  const Bytes decoded =
      LzmaDecode(ByteView(output).subspan(fixture.streamOffset, streamSize), properties);
  // The usual LZMA settings packed in one byte: (pb * 5 + lp) * 9 + lc with pb 2, lp 0 and lc 3
  // gives 93, which is 0x5D. The dictionary checked next is 16 MiB.
  EXPECT_EQ(properties.properties, 0x5D);
  EXPECT_EQ(properties.dictionarySize, 1u << 24);
  // std::search gives end() when nothing matches, so the file has to lie in the decoded stream as
  // one unbroken run, header included.
  EXPECT_NE(std::search(decoded.begin(), decoded.end(), file.begin(), file.end()), decoded.end());
}

struct BadImage {
  const char *name;
  // Runs after the fixture is built and may resize the image. The offsets stored in the fixture
  // are not adjusted for that.
  std::function<void(Fixture &)> breakIt;
  // A part of the expected error text, specific enough to tell this refusal from one by an earlier
  // check.
  const char *message;
  // For faults that must be built in, such as one inside the compressed section's layout. Cases
  // that patch finished bytes leave it at the defaults.
  FixtureOptions options = {};
};

// The first volume's header checksum made right for what a test changed in it.
void ResealFirstVolume(Bytes &image) {
  const size_t headerLength = ReadLe(image, 0x30, 2);
  // The checksum field is itself part of the sum, so it has to count as zero while the others are
  // added.
  WriteLe(image, 0x32, 2, 0);
  uint16_t sum = 0;
  for (size_t offset = 0; offset < headerLength; offset += 2) {
    // The sum is kept to 16 bits; carries out of the top are dropped, as the checksum rule wants.
    sum = static_cast<uint16_t>(sum + ReadLe(image, offset, 2));
  }
  // The negated sum makes the header's 16-bit words add up to zero. If the others sum to 0x1234,
  // the field becomes 0xEDCC, and 0x1234 + 0xEDCC = 0x10000, which is 0 in 16 bits.
  WriteLe(image, 0x32, 2, static_cast<uint16_t>(-sum));
}

// GoogleTest finds this by argument type when it prints a parameter. Without it, a failure would
// show the struct as raw bytes.
void PrintTo(const BadImage &c, std::ostream *os) {
  *os << c.name;
}

class OvmfBadImage : public testing::TestWithParam<BadImage> {};

// The constructor alone must refuse the image; no edit is asked for. The second ErrorOf runs only
// on a failure, to show the message that came instead.
TEST_P(OvmfBadImage, IsRefusedWithWhatIsWrong) {
  Fixture fixture = MakeFixture(GetParam().options);
  GetParam().breakIt(fixture);
  EXPECT_NE(ErrorOf([&] { OvmfImage{fixture.image}; }).find(GetParam().message), std::string::npos)
      << ErrorOf([&] { OvmfImage{fixture.image}; });
}

// Most cases break one thing in a sound image. Where the changed field is covered by a checksum
// and the case is about a later check, the checksum is made right again; the checksum cases leave
// it wrong on purpose.
INSTANTIATE_TEST_SUITE_P(
    Cases, OvmfBadImage,
    testing::Values(
        BadImage{"truncated", [](Fixture &f) { f.image.resize(0x8000); }, "truncated"},
        // The reset vector is in the last bytes: an image one byte short has lost it.
        BadImage{"last-byte-cut", [](Fixture &f) { f.image.pop_back(); },
                 "(after the first): the firmware volume is 0x1000 bytes but only 0xFFF"},
        BadImage{"bytes-after-the-volumes", [](Fixture &f) { f.image.push_back(0xFF); },
                 "the volume at 0x11000 (after the first): too short"},
        BadImage{"empty", [](Fixture &f) { f.image.clear(); }, "too short"},
        BadImage{"no-signature", [](Fixture &f) { f.image[0x28] = 'X'; }, "\"_FVH\""},
        BadImage{"volume-checksum", [](Fixture &f) { f.image[0x2C] ^= 1; },
                 "header checksum is wrong"},
        // The header (0x48 bytes) reaches past a volume that says it is 0x40 long.
        BadImage{"header-longer-than-the-volume",
                 [](Fixture &f) {
                   // The volume length is the 8-byte field at 0x20 of the volume header.
                   WriteLe(f.image, 0x20, 8, 0x40);
                   // Without this the header would have two faults, and the message might be about
                   // the checksum instead of the length.
                   ResealFirstVolume(f.image);
                 },
                 "header length 0x48 is not valid"},
        BadImage{"file-checksum", [](Fixture &f) { f.image[f.compressedFile + 18] = 0x0A; },
                 "header checksum is wrong"},
        // A file's size that reaches past the end of its volume, its checksums right.
        BadImage{"file-crossing-the-volume-end",
                 [](Fixture &f) {
                   // The file starts at 0x60, so the room left is 0xFFA0 bytes. The size written
                   // is 8 more, 0xFFA8, the figure in the expected message.
                   WriteLe(f.image, f.compressedFile + 20, 3, 0x10000 - f.compressedFile + 8);
                   SealFile(f.image, f.compressedFile);
                 },
                 "size 0xFFA8 does not fit the 0x10000-byte volume"},
        BadImage{"stream-corrupt",
                 [](Fixture &f) {
                   // An LZMA header takes 13 bytes (5 of properties, 8 of size), so damage from
                   // byte 20 on leaves it readable and the failure has to come from decoding the
                   // data.
                   for (size_t i = 20; i < 60; i++) f.image[f.streamOffset + i] ^= 0x5A;
                 },
                 "LZMA"},
        BadImage{"unknown-stream-size",
                 [](Fixture &) {},
                 "does not state its size",
                 {.unknownStreamSize = true}},
        BadImage{"not-lzma",
                 [](Fixture &) {},
                 "not LZMA",
                 {.definitionGuid = "A31280AD-481E-41B6-95E8-127F4C984779"}},
        BadImage{"guided-section-cut-after-its-guid",
                 [](Fixture &) {},
                 "too short for its header",
                 {.guidedSectionCut = true}},
        // Rewriting the volume-image file erases everything after it in the first volume.
        BadImage{"volume-image-file-not-last",
                 [](Fixture &) {},
                 "not the last file",
                 {.fileAfterVolumeImage = true}},
        BadImage{"no-volume-image-file",
                 [](Fixture &f) {
                   f.image[f.compressedFile + 18] = 0x01;  // now a raw file
                   // The type byte is covered by the header checksum. The "file-checksum" case
                   // changes the same byte and does not seal, to get the other message.
                   SealFile(f.image, f.compressedFile);
                 },
                 "no volume-image file"}),
    [](const auto &info) {
      // GoogleTest allows only letters, digits and underscores in test names, so "last-byte-cut"
      // becomes "last_byte_cut".
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The rewritten volume-image file may fill the first volume to its last byte, and not one
// byte more.
TEST(OvmfInsert, TheRewrittenFileMayExactlyFillTheFirstVolume) {
  const Bytes file = SmmFile(FIRST, 0x40);
  // A trial run in a volume with room to spare, to learn how large the rewritten file gets. The
  // result carries over to the runs below because they compress the same DXE volume with the same
  // file added; only the first volume's size differs.
  const Bytes roomy = OvmfImage(MakeFixture().image).Insert({{"first.ffs", file}});
  // 0x60 is where the volume-image file starts in the first volume, and 20 is the offset of the
  // size field in its header.
  const size_t rewritten = ReadLe(roomy, 0x60 + 20, 3);
  const size_t exact = 0x60 + rewritten;
  // A size like this is rarely a multiple of 4 KiB, so the fixture describes the volume in 1-byte
  // blocks.
  const Fixture fits = MakeFixture({.firstVolumeSize = exact});
  EXPECT_EQ(ErrorOf([&] { OvmfImage(fits.image).Insert({{"first.ffs", file}}); }), "(no error)");
  const Fixture tight = MakeFixture({.firstVolumeSize = exact - 1});
  // Checking the text matters here: it shows that Insert refused for lack of room, not that the
  // constructor refused the odd-sized image.
  EXPECT_NE(ErrorOf([&] {
              OvmfImage(tight.image).Insert({{"first.ffs", file}});
            }).find("does not fit the first volume's"),
            std::string::npos);
}

struct BadFile {
  const char *name;
  // A function and not ready bytes, so the file is built inside the running test.
  std::function<Bytes()> make;
  const char *message;
};

void PrintTo(const BadFile &c, std::ostream *os) {
  *os << c.name;
}

class OvmfBadFile : public testing::TestWithParam<BadFile> {};

// A good file goes first in the list, so the error must pick out the second one by name. That good
// file is called SECOND, which is also what makes the "name_given_twice" case a clash: the name is
// not in the volume beforehand, only earlier in the same call.
TEST_P(OvmfBadFile, IsRefusedNamingTheFile) {
  const OvmfImage image(MakeFixture().image);
  const std::string error = ErrorOf([&] {
    image.Insert({{"good.ffs", SmmFile(SECOND, 8)}, {"bad.ffs", GetParam().make()}});
  });
  // rfind with start position 0 can match only at the beginning, so this checks that the message
  // starts with the file's name.
  EXPECT_EQ(error.rfind("bad.ffs: ", 0), 0u) << error;
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OvmfBadFile,
    testing::Values(
        BadFile{"shorter_than_a_header", [] { return Bytes(10, 0); }, "shorter than a file header"},
        BadFile{"trailing_bytes",
                [] {
                  Bytes file = SmmFile(FIRST, 16);
                  // Four bytes more than the size in the header, which is left as it was.
                  file.resize(file.size() + 4, 0);
                  return file;
                },
                "its header gives size"},
        BadFile{"header_checksum",
                [] {
                  Bytes file = SmmFile(FIRST, 16);
                  // Byte 0 belongs to the file's name, which the header checksum covers.
                  file[0] ^= 1;
                  return file;
                },
                "header checksum is wrong"},
        BadFile{"data_checksum_byte",
                [] {
                  Bytes file = SmmFile(FIRST, 16);
                  // Byte 17 is the data checksum, which holds the fixed value 0xAA when the file
                  // does not ask for a real one. The header checksum counts this byte as zero, so
                  // it stays right and the refusal comes from this byte alone.
                  file[17] = 0;
                  return file;
                },
                "0xAA expected"},
        BadFile{"not_a_driver_type",
                [] {
                  // FileOf seals the file, so its checksums are right and only the type is at
                  // fault.
                  return FileOf(FIRST, EFI_FV_FILETYPE_DXE_CORE, SectionsOf({{0x10, Bytes(8)}}));
                },
                "not one this tool adds"},
        BadFile{"sections_do_not_fill_it",
                // A section of 6 bytes where 12 are: the walk meets the zeros after it.
                [] {
                  Bytes body = SectionsOf({{0x10, Bytes(8)}});
                  // The section starts at 0x18, after the file header. With size 6 it ends at
                  // 0x1E, and the next one is looked for at the next multiple of 4, 0x20. The last
                  // four payload bytes lie there, and as zeros they read as a section of type 0
                  // and size 0.
                  WriteLe(body, 0, 3, 6);
                  return FileOf(FIRST, EFI_FV_FILETYPE_SMM, body);
                },
                "the section at 0x20 (type 0x0) has size 0x0, which does not fit"},
        // Three bytes after the last section: too few for a section header, and none may be
        // read past the file's end to find out.
        BadFile{"three_bytes_after_the_last_section",
                [] {
                  Bytes body = SectionsOf({{0x10, Bytes(8)}});
                  // The 12-byte section runs from 0x18 to 0x24, and the file now ends at 0x27, one
                  // byte short of a 4-byte section header.
                  body.resize(body.size() + 3, 0);
                  return FileOf(FIRST, EFI_FV_FILETYPE_SMM, body);
                },
                "a section header at 0x24 is cut off"},
        BadFile{"name_already_in_the_volume", [] { return SmmFile(DXE_CORE_NAME, 8); },
                "already has a file"},
        BadFile{"name_given_twice", [] { return SmmFile(SECOND, 8); }, "already has a file"},
        BadFile{"no_room", [] { return SmmFile(FIRST, 0x8000); }, "no room"},
        BadFile{"pe_image",
                [] {
                  Bytes pe = SmmFile(FIRST, 0x40);
                  // This overwrites the start of the name and so breaks the header checksum too.
                  // The expected message therefore also shows that the PE check speaks before the
                  // checksum check.
                  pe[0] = 'M';
                  pe[1] = 'Z';
                  return pe;
                },
                "this is a PE image, not an FFS file"},
        BadFile{"pad_file_name", [] { return SmmFile(GuidBytes{}, 8); }, "pad files' name"},
        BadFile{"erased_name",
                [] {
                  GuidBytes erased;
                  // With erase polarity 1, erased bytes are 0xFF, so a file with this name would
                  // look to a reader like the start of free space.
                  erased.fill(0xFF);
                  return SmmFile(erased, 8);
                },
                "erased space"},
        // OVMF's DXE volume is 16-byte aligned: a file cannot have its data on 4 KiB in it.
        BadFile{"alignment_beyond_the_volume", [] { return SmmFile(FIRST, 8, ALIGN_4K); },
                "aligned to 0x1000, the DXE volume is aligned to 0x10 only"}),
    [](const auto &info) { return std::string(info.param.name); });

const GuidBytes THIRD = ParseGuid("0B3E5E5C-4A4B-4E42-9D6F-3C1A8A2E7F10");

// Bytes of the file Name as the image's DXE volume holds it.
Bytes FileBytes(const Bytes &image, const GuidBytes &name) {
  // With false, Extract gives the whole file, header included; true would give only the PE32 body.
  return OvmfImage(image).Extract(name, false);
}

// A rebuilt driver goes where the old one was: the dispatch order stays, the files after
// it are laid out again, those before it keep their places.
TEST(OvmfEdit, ReplacementTakesThePlaceOfTheFileWithItsName) {
  const Bytes patched = OvmfImage(MakeFixture().image)
                            .Insert({{"1.ffs", SmmFile(FIRST, 0x40)},
                                     {"2.ffs", SmmFile(SECOND, 0x50)},
                                     {"3.ffs", SmmFile(THIRD, 0x60)}});
  // Larger than the 0x50-byte payload it replaces, so the third file cannot stay where it was. The
  // odd size also makes its new offset depend on the rounding to 8.
  const Bytes rebuilt = SmmFile(SECOND, 0x135);
  const Bytes output =
      OvmfImage(patched).Edit({.add = {}, .replace = {{"2.ffs", rebuilt}}, .remove = {}});
  const Reread before = Read(patched);
  const Reread after = Read(output);
  // The DXE core and three files. Asserted, because the lines below index up to 3.
  ASSERT_EQ(after.files.size(), 4u);
  EXPECT_EQ(after.files[1].name, FIRST);
  // The file before the replaced one must not move.
  EXPECT_EQ(after.files[1].offset, before.files[1].offset);
  EXPECT_EQ(after.files[2].name, SECOND);
  EXPECT_EQ(after.files[3].name, THIRD);
  EXPECT_EQ(FileBytes(output, SECOND), rebuilt);
  EXPECT_EQ(FileBytes(output, THIRD), SmmFile(THIRD, 0x60));
  EXPECT_EQ(after.files[3].offset % 8, 0u);
}

TEST(OvmfEdit, RemovedFilesAreGoneAndTheRestCloseUp) {
  const Bytes patched = OvmfImage(MakeFixture().image)
                            .Insert({{"1.ffs", SmmFile(FIRST, 0x40)},
                                     {"2.ffs", SmmFile(SECOND, 0x50)},
                                     {"3.ffs", SmmFile(THIRD, 0x60)}});
  const Bytes output = OvmfImage(patched).Edit({.add = {}, .replace = {}, .remove = {SECOND}});
  const Reread after = Read(output);
  ASSERT_EQ(after.files.size(), 3u);
  EXPECT_EQ(after.files[1].name, FIRST);
  EXPECT_EQ(after.files[2].name, THIRD);
  // Before the edit, index 2 was SECOND. The third file now starts exactly where the removed one
  // did, so no gap or pad file is left behind.
  EXPECT_EQ(after.files[2].offset, Read(patched).files[2].offset);
  EXPECT_EQ(FileBytes(output, THIRD), SmmFile(THIRD, 0x60));
  EXPECT_GT(after.image->DxeVolumeFree(), Read(patched).image->DxeVolumeFree());
}

TEST(OvmfEdit, ImpossibleChangesAreRefused) {
  const Bytes patched = OvmfImage(MakeFixture().image).Insert({{"1.ffs", SmmFile(FIRST, 0x40)}});
  // One image serves every case below, since Edit returns its result and leaves the image
  // unchanged.
  const OvmfImage image(patched);
  // Has FIRST's name but the driver type, while the file in the volume is an SMM file. It is
  // otherwise well formed, so the difference in type is what gets it refused.
  const Bytes driver =
      FileOf(FIRST, EFI_FV_FILETYPE_DRIVER, SectionsOf({{0x13, {0x06, 0x08}}, {0x10, Bytes(8)}}));
  const struct {
    const char *label;
    VolumeEdit edit;
    const char *message;
  } cases[] = {
      {"replace-missing",
       {.add = {}, .replace = {{"2.ffs", SmmFile(SECOND, 8)}}, .remove = {}},
       "no file E9542CA6-98AC-457E-879F-C0AD02467C2E to replace: use insert"},
      {"replace-other-type",
       {.add = {}, .replace = {{"d.ffs", driver}}, .remove = {}},
       "a driver file cannot replace"},
      {"replace-twice",
       {.add = {},
        .replace = {{"a.ffs", SmmFile(FIRST, 8)}, {"b.ffs", SmmFile(FIRST, 9)}},
        .remove = {}},
       "named twice"},
      {"replace-and-remove",
       {.add = {}, .replace = {{"a.ffs", SmmFile(FIRST, 8)}}, .remove = {FIRST}},
       "named twice"},
      {"insert-present",
       {.add = {{"1.ffs", SmmFile(FIRST, 8)}}, .replace = {}, .remove = {}},
       "use replace"},
      {"remove-missing", {.add = {}, .replace = {}, .remove = {SECOND}}, "no file E9542CA6"},
      {"remove-dxe-core", {.add = {}, .replace = {}, .remove = {DXE_CORE_NAME}}, "is the DXE core"},
  };
  for (const auto &c : cases) {
    const std::string error = ErrorOf([&] { image.Edit(c.edit); });
    // An edit that wrongly succeeds gives "(no error)", which holds none of the messages, so it
    // fails here too.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.label << ": " << error;
  }
}

// An SMM driver goes only into an image with an SMM core to dispatch it; other files go
// into any image.
TEST(OvmfInsert, SmmDriverNeedsAnImageWithAnSmmCore) {
  const OvmfImage image(MakeFixture({.smmCore = false}).image);
  // Compared in full and not by a part, because the message has to tell the user what to give
  // instead.
  EXPECT_EQ(ErrorOf([&] {
              image.Insert({{"k.ffs", SmmFile(FIRST, 8)}});
            }),
            "k.ffs: an SMM driver, and this image has no SMM core to dispatch it, so it could "
            "never run: give an OVMF build with SMM (such as OVMF_CODE_4M.secboot.fd)");
  const Bytes driver =
      FileOf(FIRST, EFI_FV_FILETYPE_DRIVER, SectionsOf({{0x13, {0x06, 0x08}}, {0x10, Bytes(8)}}));
  // The same image takes a file of the driver type, so the refusal above hangs on the SMM type and
  // not on the image.
  EXPECT_EQ(Read(image.Insert({{"d.ffs", driver}})).files.back().name, FIRST);
  const char *noSmm = "/usr/share/OVMF/OVMF_CODE_4M.fd";
  std::ifstream in(noSmm, std::ios::binary);
  // An extra check where the package is installed. Without it the test still counts, as the small
  // image has already covered the rule.
  if (in) {
    const OvmfImage real(Bytes((std::istreambuf_iterator<char>(in)), {}));
    EXPECT_NE(ErrorOf([&] {
                real.Insert({{"k.ffs", SmmFile(FIRST, 8)}});
              }).find("no SMM core"),
              std::string::npos);
  }
}

TEST(OvmfExtract, GivesTheFileOrItsPe32BodyAndListNamesItsSections) {
  // The section types 0x1C, 0x10 and 0x15 are the ones the listing below calls smm-depex, pe32 and
  // ui, in the same order.
  Bytes file = FileOf(FIRST, EFI_FV_FILETYPE_SMM,
                      SectionsOf({{0x1C, {0x06, 0x08}},
                                  {0x10, Bytes{'M', 'Z', 1, 2, 3}},
                                  {0x15, {'K', 0, 'b', 0, 0, 0}}}));
  const OvmfImage image(OvmfImage(MakeFixture().image).Insert({{"k.ffs", file}}));
  EXPECT_EQ(image.Extract(FIRST, false), file);
  // The body comes without its 4-byte section header and without the padding after it. The section
  // is 9 bytes, and 3 more follow so that the next one starts on a multiple of 4; none of those
  // may show up here.
  EXPECT_EQ(image.Extract(FIRST, true), (Bytes{'M', 'Z', 1, 2, 3}));
  EXPECT_NE(ErrorOf([&] { image.Extract(SECOND, false); }).find("no file E9542CA6"),
            std::string::npos);
  const std::string listing = image.Describe();
  // The name section holds UTF-16 text with a closing zero, which the listing shows as plain "Kb".
  EXPECT_NE(
      listing.find(FormatGuid(FIRST) + " smm " + Hex(file.size()) + " \"Kb\" smm-depex,pe32,ui\n"),
      std::string::npos)
      << listing;
  // A file without a name section gets a dash in that column.
  EXPECT_NE(listing.find(FormatGuid(DXE_CORE_NAME) + " dxe-core 0x33D - pe32\n"), std::string::npos)
      << listing;
}

// The command as the build runs it: exit 2, one message naming the file, no output left.
struct CommandResult {
  int exit;
  std::string stderrText;
};

CommandResult RunOvmf(const std::string &arguments) {
  // Per process: ctest runs the tests of this file side by side.
  const std::string errPath =
      testing::TempDir() + "kbolt-ovmf-stderr-" + std::to_string(getpid()) + ".txt";
  // The arguments go to the shell as they are. That lets a test add its own redirection, such as
  // "> /dev/full", but paths with spaces or shell characters would be split or misread.
  const std::string command = std::string(KBOLT_OVMF_BINARY) + " " + arguments + " 2>" + errPath;
  const int status = std::system(command.c_str());
  std::string text;
  {
    // The inner block closes the stream before the file is removed.
    std::ifstream in(errPath);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(errPath);
  // std::system gives a wait status, not an exit code. If the shell cannot find the binary the
  // code is 127, so a missing tool is not taken for the expected 2.
  return {WEXITSTATUS(status), text};
}

void Write(const std::string &path, const Bytes &bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on file before a
  // test starts the command. An existing file is replaced.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder of this process's own, so that two test runs at once never share files.
std::string ScratchDir(const std::string &name) {
  // Ends in a slash, so callers append file names directly. Some cases pass the folder itself
  // where a file is wanted.
  const std::string dir = testing::TempDir() + name + "-" + std::to_string(getpid()) + "/";
  // Clears what an earlier run with the same process number may have left when it stopped before
  // its own cleanup.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(OvmfCommand, BadInputExitsTwoNamingTheFileAndWritesNothing) {
  const std::string dir = ScratchDir("kbolt-ovmf-command");
  Fixture fixture = MakeFixture();
  Write(dir + "image.fd", fixture.image);
  Bytes truncated = fixture.image;
  truncated.resize(0x100);
  Write(dir + "truncated.fd", truncated);
  Write(dir + "good.ffs", SmmFile(FIRST, 64));
  // 30 bytes are enough for the 0x18-byte file header, so this file is not refused just for being
  // short.
  Write(dir + "bad.ffs", Bytes(30, 0x11));
  Write(dir + "volume.fv", VolumeOf(0x1000, {SmmFile(FIRST, 64)}, SECOND));
  const std::string out = dir + "out.fd";

  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {dir + "truncated.fd -o " + out + " " + dir + "good.ffs", dir + "truncated.fd: "},
      {dir + "image.fd -o " + out + " " + dir + "bad.ffs", dir + "bad.ffs: "},
      {dir + "image.fd -o " + out + " " + dir + "missing.ffs",
       "cannot read " + dir + "missing.ffs: No such file or directory"},
      {dir + "image.fd -o " + out + " " + dir, "cannot read " + dir + ": it is a directory"},
      {dir + " -o " + out + " " + dir + "good.ffs", "cannot read " + dir + ": it is a directory"},
      {dir + "image.fd -o " + out,
       "insert needs an image and at least one FFS file (kbolt-ovmf --help shows the usage)"},
      {dir + "image.fd " + dir + "good.ffs", "insert needs -o OUTPUT (kbolt-ovmf --help"},
      {dir + "image.fd -o " + out + " " + dir + "volume.fv",
       dir + "volume.fv: this is a firmware volume, not an FFS file: give the FFS file it "
             "holds (the .ffs)"},
  };
  for (const auto &c : cases) {
    // Starts each case without an output, so the checks below speak about this run only.
    std::filesystem::remove(out);
    const CommandResult result = RunOvmf("insert " + c.arguments);
    EXPECT_EQ(result.exit, 2) << c.arguments;
    EXPECT_NE(result.stderrText.find(c.message), std::string::npos) << result.stderrText;
    // One line: the problem and where to look, not the whole usage.
    EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1)
        << result.stderrText;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    // Nothing half-written may stay behind under the temporary name either.
    EXPECT_FALSE(std::filesystem::exists(out + ".partial")) << c.arguments;
  }
  // The same image and file in a correct call, which shows that the refusals above came from the
  // one bad argument in each.
  const CommandResult good =
      RunOvmf("insert " + dir + "image.fd -o " + out + " " + dir + "good.ffs");
  EXPECT_EQ(good.exit, 0) << good.stderrText;
  EXPECT_TRUE(std::filesystem::exists(out));
  std::filesystem::remove_all(dir);
}

TEST(OvmfCommand, EditsExtractsAndListsThroughTheBinary) {
  const std::string dir = ScratchDir("kbolt-ovmf-edit");
  Write(dir + "image.fd", MakeFixture().image);
  Write(dir + "old.ffs", SmmFile(FIRST, 64));
  const Bytes rebuilt = SmmFile(FIRST, 96);
  Write(dir + "new.ffs", rebuilt);
  const std::string first = FormatGuid(FIRST);
  // The order matters: the first step makes a.fd, the second edits it in place, and later steps
  // read it. The fourth makes r.fd, from which the file must then be gone.
  const struct {
    std::string arguments;
    int exit;
    std::string message;
  } steps[] = {
      {"insert " + dir + "image.fd -o " + dir + "a.fd " + dir + "old.ffs", 0, ""},
      {"replace " + dir + "a.fd -o " + dir + "a.fd " + dir + "new.ffs", 0, ""},
      {"extract " + dir + "a.fd " + first + " -o " + dir + "out.ffs", 0, ""},
      {"remove " + dir + "a.fd -o " + dir + "r.fd " + first, 0, ""},
      {"insert " + dir + "image.fd -o /dev/null " + dir + "old.ffs", 0, ""},
      {"list " + dir + "a.fd > /dev/full", 2, "cannot write standard output: No space left"},
      {"insert " + dir + "image.fd -o /dev/full " + dir + "old.ffs", 2, "cannot write /dev/full"},
      {"extract " + dir + "r.fd " + first + " -o " + dir + "gone.ffs", 2, "has no file"},
      {"list --help", 0, ""},
      {"list", 2, "list takes one image"},
      {"frob " + dir + "a.fd -o x", 2,
       "kbolt-ovmf: unknown command frob: give insert, replace, remove, extract or list "
       "(kbolt-ovmf --help shows the usage)\n"},
      // - is standard output, as kbolt's --vcd - is.
      {"extract " + dir + "a.fd " + first + " -o - > " + dir + "stdout.ffs", 0, ""},
      {"list " + dir, 2, "cannot read " + dir + ": it is a directory"},
      {"remove " + dir + "a.fd -o " + dir + "x.fd not-a-guid", 2, "is not a GUID"},
  };
  for (const auto &step : steps) {
    const CommandResult result = RunOvmf(step.arguments);
    EXPECT_EQ(result.exit, step.exit) << step.arguments << ": " << result.stderrText;
    // An empty message is found in every text, so steps with "" are judged by their exit code
    // alone.
    EXPECT_NE(result.stderrText.find(step.message), std::string::npos) << result.stderrText;
  }
  // Writing the output must not swap the device for a regular file, as renaming a finished file
  // over it would.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  std::ifstream in(dir + "out.ffs", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), rebuilt);
  std::ifstream piped(dir + "stdout.ffs", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(piped), {}), rebuilt);
  // The command inherits the test's working folder, so a stray file would appear here.
  EXPECT_FALSE(std::filesystem::exists("-"));  // no file named "-" where the tool ran
  std::ifstream removed(dir + "r.fd", std::ios::binary);
  const Reread after = Read(Bytes(std::istreambuf_iterator<char>(removed), {}));
  // Only the DXE core is left.
  EXPECT_EQ(after.files.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir + "gone.ffs"));
  std::filesystem::remove_all(dir);
}

// The image of an edit may be its output (edited in place); an FFS file given, or the
// image extract reads, may not, under its own name or through a link.
TEST(OvmfCommand, AnOutputThatIsAnInputIsRefusedButTheImageEditsInPlace) {
  const std::string dir = ScratchDir("kbolt-ovmf-same");
  Write(dir + "image.fd", MakeFixture().image);
  const Bytes good = SmmFile(FIRST, 64);
  Write(dir + "good.ffs", good);
  // Two ways to reach an input under another name. Comparing path texts would miss both.
  std::filesystem::create_symlink(dir + "good.ffs", dir + "link.ffs");
  std::filesystem::create_hard_link(dir + "image.fd", dir + "hard.fd");
  const std::string first = FormatGuid(FIRST);
  // The message adds "(the same file)" only where the two paths are spelled differently, so the
  // first case goes without it.
  const struct {
    std::string arguments;
    std::string message;
  } refused[] = {
      {"insert " + dir + "image.fd -o " + dir + "good.ffs " + dir + "good.ffs",
       "the output " + dir + "good.ffs is the input " + dir +
           "good.ffs: writing it would "
           "destroy the input; give another output path"},
      {"replace " + dir + "image.fd -o " + dir + "link.ffs " + dir + "good.ffs",
       "the output " + dir + "link.ffs is the input " + dir + "good.ffs (the same file): " +
           "writing it would destroy the input; give another output path"},
      {"extract " + dir + "image.fd " + first + " -o " + dir + "hard.fd",
       "the output " + dir + "hard.fd is the input " + dir + "image.fd (the same file): " +
           "writing it would destroy the input; give another output path"},
  };
  for (const auto &c : refused) {
    const CommandResult result = RunOvmf(c.arguments);
    EXPECT_EQ(result.exit, 2) << c.arguments;
    // The whole of standard error is compared, so a second message would fail the test.
    EXPECT_EQ(result.stderrText, "kbolt-ovmf: " + c.message + "\n");
    std::ifstream in(dir + "good.ffs", std::ios::binary);
    // In the first two cases this file is the refused output, directly or through the link, so its
    // bytes must have survived.
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), good) << c.arguments;
  }
  // This also shows that image.fd came through the refused extract, whose output was a hard link
  // to it: a damaged image could not be edited.
  const CommandResult inPlace =
      RunOvmf("insert " + dir + "image.fd -o " + dir + "image.fd " + dir + "good.ffs");
  EXPECT_EQ(inPlace.exit, 0) << inPlace.stderrText;
  std::ifstream edited(dir + "image.fd", std::ios::binary);
  EXPECT_EQ(Read(Bytes(std::istreambuf_iterator<char>(edited), {})).files.back().name, FIRST);
  std::filesystem::remove_all(dir);
}

TEST(OvmfCommand, HelpAndVersion) {
  const std::string out =
      testing::TempDir() + "kbolt-ovmf-help-" + std::to_string(getpid()) + ".txt";
  const struct {
    const char *arguments;
    const char *text;
  } cases[] = {
      {"--help", "kbolt-ovmf replace IMAGE -o OUTPUT"},
      {"-h", "example: kbolt-ovmf insert"},
      {"list --help", "user-interface name"},
      {"insert -h", "a pad file fills a gap"},
      {"replace --help", "dispatch order stays"},
      {"remove --help", "DXE core cannot go"},
      {"extract --help", "--pe32"},
      {"--version", "kbolt-ovmf 1.0"},
  };
  for (const auto &c : cases) {
    // RunOvmf keeps standard error only, so standard output is sent to a file. The shell empties
    // that file for each command, so text from an earlier case cannot satisfy a later one.
    const CommandResult result = RunOvmf(std::string(c.arguments) + " > " + out);
    std::ifstream in(out);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(result.exit, 0) << c.arguments << ": " << result.stderrText;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.arguments << ": " << text;
  }
  std::filesystem::remove(out);
}

TEST(OvmfInsert, RealSecureBootBuildTakesAnSmmFile) {
  const char *path = "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    GTEST_SKIP() << path << " is not installed (Debian package ovmf)";
  }
  // The extra parentheses around the first iterator keep this from being read as the declaration
  // of a function.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const OvmfImage image(bytes);
  // The real volume has the same 16-byte alignment as the fixture's default, so a file may ask for
  // ALIGN_16 below but not for more.
  EXPECT_EQ(image.DxeVolume().Alignment(), 0x10u);
  const Bytes output = image.Insert({{"probe.ffs", SmmFile(FIRST, 0x1000, ALIGN_16)}});
  ASSERT_EQ(output.size(), bytes.size());
  const Reread reread = Read(output);
  EXPECT_EQ(reread.files.back().name, FIRST);
  EXPECT_EQ(reread.files.back().DataOffset() % 0x10, 0u);
  // The SEC volume (everything after the first volume) is untouched.
  const size_t firstVolume = ReadLe(bytes, 0x20, 4);
  EXPECT_TRUE(std::equal(bytes.begin() + firstVolume, bytes.end(), output.begin() + firstVolume));
}

}  // namespace
}  // namespace kbolt::ovmf::test
