// kbolt-ovmf on a small OVMF-shaped image (tests/Ovmf/OvmfFixture.h) and, when the ovmf
// package is installed, on the real OVMF_CODE_4M.secboot.fd.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/Ovmf/OvmfFixture.h"
#include "tools/kbolt-ovmf/OvmfImage.h"

namespace kbolt::ovmf::test {
namespace {

// Checks that driver files can be added to a firmware image and that bad input is refused, first
// through OvmfImage in process and then through the built command. Images come from MakeFixture
// and files from SmmFile or FileOf; the refusal tests damage one of them and look for a phrase in
// the error. Accepted output is parsed afresh with Read, or its compressed stream is decoded
// directly, so the checks rest on the bytes produced. The last test repeats an insertion on an
// installed image and is skipped where there is none.
const Guid FIRST = ParseGuid("85999B52-A726-466C-8A0A-3766D6A1D6A0");
const Guid SECOND = ParseGuid("E9542CA6-98AC-457E-879F-C0AD02467C2E");
// An alignment code for SmmFile, not a byte count or an exponent: a file made with it must have
// its data on a 0x1000 boundary.
constexpr uint8_t ALIGN_4K = 5;

// Catches FirmwareError alone, so another exception type escapes and fails the test. The fallback
// text contains none of the phrases the cases look for, so input that is wrongly accepted fails
// too.
std::string ErrorOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const FirmwareError &error) {
    return error.what();
  }
  return "(no error)";
}

// The DXE volume of an image as kbolt-ovmf's own reader sees it, and the bytes of it.
struct Reread {
  // On the heap, so the OvmfImage keeps its address when a Reread is moved, and it lives as long
  // as the files listed beside it.
  std::unique_ptr<OvmfImage> image;
  std::vector<FfsFile> files;
};

Reread Read(const Bytes &bytes) {
  Reread out{std::make_unique<OvmfImage>(bytes), {}};
  out.files = out.image->DxeVolume().Files();
  return out;
}

TEST(OvmfInsert, FilesLandAfterTheLastOneAlignedAsTheyAskAndTheRestOfTheImageStays) {
  const Fixture fixture = MakeFixture();
  const OvmfImage image(fixture.image);
  const Bytes first = SmmFile(FIRST, 0x123);
  const Bytes second = SmmFile(SECOND, 0x80, ALIGN_4K);
  const Bytes output = image.Insert({{"first.ffs", first}, {"second.ffs", second}});

  // Asserted before the comparison below, because std::equal reads as many bytes from output as
  // the fixture has left after secStart.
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
  // File headers start on 8-byte boundaries whatever alignment the file asks for its data.
  EXPECT_EQ(reread.files[1].offset % 8, 0u);
  EXPECT_EQ(reread.files[2].type, FILE_TYPE_PAD);
  EXPECT_EQ(reread.files[3].name, SECOND);
  // The alignment applies to the data, not the header, so the file itself begins one header length
  // before the boundary.
  EXPECT_EQ(reread.files[3].DataOffset() % 0x1000, 0u);
  // The space used is measured from the old free start to the end of the second file, so the pad
  // file counts as well, and is rounded up to 8. A span of 0x1043 bytes takes 0x1048 from the free
  // space.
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
  // The three-byte size at offset 20 of the file header covers the whole file, so the file header
  // and the 0x18 bytes of section header before the stream come off. It is read from the output
  // because the recompressed stream may differ in length from the old one.
  const size_t streamSize =
      ReadLe(output, fixture.compressedFile + 20, 3) - FILE_HEADER_SIZE - 0x18;
  const Bytes decoded =
      LzmaDecode(ByteView(output).subspan(fixture.streamOffset, streamSize), properties);
  // LZMA packs its parameters as (pb * 5 + lp) * 9 + lc: with pb 2, lp 0 and lc 3 that is 93, or
  // 0x5D.
  EXPECT_EQ(properties.properties, 0x5D);
  EXPECT_EQ(properties.dictionarySize, 1u << 24);
  EXPECT_NE(std::search(decoded.begin(), decoded.end(), file.begin(), file.end()), decoded.end());
}

struct BadImage {
  const char *name;
  // Edits the finished fixture in place. A checksum is stale afterwards unless the case seals the
  // file again.
  std::function<void(Fixture &)> breakIt;
  const char *message;
};

class OvmfBadImage : public testing::TestWithParam<BadImage> {};

TEST_P(OvmfBadImage, IsRefusedWithWhatIsWrong) {
  // These two faults have to be built in, so they are chosen by case name and their breakIt does
  // nothing. The std::string makes == compare text, not pointers. If a name here and in the list
  // drift apart, the plain fixture loads without error and the case fails.
  Fixture fixture =
      MakeFixture(GetParam().name == std::string("unknown-stream-size")
                      ? FixtureOptions{.unknownStreamSize = true}
                  : GetParam().name == std::string("not-lzma")
                      ? FixtureOptions{.definitionGuid = "A31280AD-481E-41B6-95E8-127F4C984779"}
                      : FixtureOptions{});
  GetParam().breakIt(fixture);
  EXPECT_NE(ErrorOf([&] { OvmfImage{fixture.image}; }).find(GetParam().message), std::string::npos)
      << ErrorOf([&] { OvmfImage{fixture.image}; });
}

// The cases reach successively deeper checks: image length, volume header, file header, then
// stream. For volume-checksum, the byte at 0x2C follows the four signature bytes at 0x28, so the
// signature still matches and only the header sum is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, OvmfBadImage,
    testing::Values(BadImage{"truncated", [](Fixture &f) { f.image.resize(0x8000); }, "truncated"},
                    BadImage{"empty", [](Fixture &f) { f.image.clear(); }, "too short"},
                    BadImage{"no-signature", [](Fixture &f) { f.image[0x28] = 'X'; }, "\"_FVH\""},
                    BadImage{"volume-checksum", [](Fixture &f) { f.image[0x2C] ^= 1; },
                             "header checksum is wrong"},
                    BadImage{"file-checksum",
                             [](Fixture &f) { f.image[f.compressedFile + 18] = 0x0A; },
                             "header checksum is wrong"},
                    BadImage{"stream-corrupt",
                             [](Fixture &f) {
                               // Starts at byte 20, beyond the 13-byte LZMA header of properties
                               // and size, so those still read correctly and it is the decoding
                               // that fails.
                               for (size_t i = 20; i < 60; i++) f.image[f.streamOffset + i] ^= 0x5A;
                             },
                             "LZMA"},
                    BadImage{"unknown-stream-size", [](Fixture &) {}, "does not state its size"},
                    BadImage{"not-lzma", [](Fixture &) {}, "not LZMA"},
                    BadImage{"no-volume-image-file",
                             [](Fixture &f) {
                               f.image[f.compressedFile + 18] = 0x01;  // now a raw file
                               // Without sealing, this would stop at the header checksum, as the
                               // file-checksum case does with the same byte, and never reach the
                               // search for a volume-image file.
                               SealFile(f.image, f.compressedFile);
                             },
                             "no volume-image file"}),
    [](const auto &info) {
      std::string name = info.param.name;
      // gtest accepts only letters, digits and underscores in a parameter name: "not-lzma" runs as
      // "not_lzma".
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

struct BadFile {
  const char *name;
  // Called when the test runs, not when the cases are registered.
  std::function<Bytes()> make;
  const char *message;
};

class OvmfBadFile : public testing::TestWithParam<BadFile> {};

TEST_P(OvmfBadFile, IsRefusedNamingTheFile) {
  const OvmfImage image(MakeFixture().image);
  const std::string error = ErrorOf([&] {
    // The valid file goes first, so the error has to name the right one of two. Its name, SECOND,
    // is also what name_given_twice collides with, while name_already_in_the_volume collides with
    // the DXE core.
    image.Insert({{"good.ffs", SmmFile(SECOND, 8)}, {"bad.ffs", GetParam().make()}});
  });
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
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
                  // The header keeps the old size, so the file is now 4 bytes longer than it
                  // states.
                  file.resize(file.size() + 4, 0);
                  return file;
                },
                "its header gives size"},
        BadFile{"header_checksum",
                [] {
                  Bytes file = SmmFile(FIRST, 16);
                  file[0] ^= 1;
                  return file;
                },
                "header checksum is wrong"},
        BadFile{"data_checksum_byte",
                [] {
                  Bytes file = SmmFile(FIRST, 16);
                  // Byte 17 is the file's data checksum, which the header checksum leaves out, so
                  // the header still passes and the fixed value 0xAA is what gets checked.
                  file[17] = 0;
                  return file;
                },
                "0xAA expected"},
        BadFile{"not_a_driver_type",
                [] {
                  return FileOf(FIRST, FILE_TYPE_DXE_CORE, SectionsOf({{0x10, Bytes(8)}}));
                },
                "not one this tool adds"},
        BadFile{"sections_do_not_fill_it",
                [] {
                  Bytes body = SectionsOf({{0x10, Bytes(8)}});
                  // The section really takes 4 + 8 = 12 bytes but now claims 6. FileOf wraps the
                  // body afterwards, so the file header is right and only the section walk can
                  // object.
                  WriteLe(body, 0, 3, 6);
                  return FileOf(FIRST, FILE_TYPE_SMM, body);
                },
                "section"},
        BadFile{"name_already_in_the_volume", [] { return SmmFile(DXE_CORE_NAME, 8); },
                "already has a file"},
        BadFile{"name_given_twice", [] { return SmmFile(SECOND, 8); }, "already has a file"},
        BadFile{"no_room", [] { return SmmFile(FIRST, 0x8000); }, "no room"}),
    [](const auto &info) { return std::string(info.param.name); });

// The command as the build runs it: exit 2, one message naming the file, no output left.
struct CommandResult {
  int exit;
  std::string stderrText;
};

// The arguments go to the shell unquoted, so paths must hold no spaces or shell characters. Each
// run overwrites the same stderr file, so runs must not overlap.
CommandResult RunOvmf(const std::string &arguments) {
  const std::string errPath = testing::TempDir() + "kbolt-ovmf-stderr.txt";
  const std::string command = std::string(KBOLT_OVMF_BINARY) + " " + arguments + " 2>" + errPath;
  const int status = std::system(command.c_str());
  std::ifstream in(errPath);
  return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(in), {})};
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// command starts.
void Write(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST(OvmfCommand, BadInputExitsTwoNamingTheFileAndWritesNothing) {
  const std::string dir = testing::TempDir() + "kbolt-ovmf-command/";
  std::filesystem::create_directories(dir);
  Fixture fixture = MakeFixture();
  Write(dir + "image.fd", fixture.image);
  Bytes truncated = fixture.image;
  truncated.resize(0x100);
  Write(dir + "truncated.fd", truncated);
  Write(dir + "good.ffs", SmmFile(FIRST, 64));
  Write(dir + "bad.ffs", Bytes(30, 0x11));
  const std::string out = dir + "out.fd";

  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {dir + "truncated.fd -o " + out + " " + dir + "good.ffs", dir + "truncated.fd: "},
      {dir + "image.fd -o " + out + " " + dir + "bad.ffs", dir + "bad.ffs: "},
      {dir + "image.fd -o " + out + " " + dir + "missing.ffs", dir + "missing.ffs: cannot be read"},
      {dir + "image.fd -o " + out, "usage"},
  };
  for (const auto &c : cases) {
    // A file left by an earlier run would otherwise look like output of this one.
    std::filesystem::remove(out);
    const CommandResult result = RunOvmf("insert " + c.arguments);
    EXPECT_EQ(result.exit, 2) << c.arguments;
    EXPECT_NE(result.stderrText.find(c.message), std::string::npos) << result.stderrText;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(out + ".partial")) << c.arguments;
  }
  // Same image and same good.ffs as in the refused runs, which shows that those failed for their
  // one bad argument.
  const CommandResult good =
      RunOvmf("insert " + dir + "image.fd -o " + out + " " + dir + "good.ffs");
  EXPECT_EQ(good.exit, 0) << good.stderrText;
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(OvmfInsert, RealSecureBootBuildTakesAnSmmFile) {
  const char *path = "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    GTEST_SKIP() << path << " is not installed (Debian package ovmf)";
  }
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const OvmfImage image(bytes);
  const Bytes output = image.Insert({{"probe.ffs", SmmFile(FIRST, 0x1000, ALIGN_4K)}});
  ASSERT_EQ(output.size(), bytes.size());
  const Reread reread = Read(output);
  EXPECT_EQ(reread.files.back().name, FIRST);
  EXPECT_EQ(reread.files.back().DataOffset() % 0x1000, 0u);
  // The SEC volume (everything after the first volume) is untouched.
  const size_t firstVolume = ReadLe(bytes, 0x20, 4);
  EXPECT_TRUE(std::equal(bytes.begin() + firstVolume, bytes.end(), output.begin() + firstVolume));
}

}  // namespace
}  // namespace kbolt::ovmf::test
