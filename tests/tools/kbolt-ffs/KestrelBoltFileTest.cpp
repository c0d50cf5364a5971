// The built KestrelBolt.ffs and KestrelBolt.fv, read by the tests' own decoder and held
// against the driver's own names: its file GUID and the protocols its entry needs.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "Include/KestrelBoltSettings.h"
#include "Include/Protocol/RegisterAccess.h"
#include "Include/Protocol/SmmAccess2.h"
#include "Include/Protocol/SmmBase2.h"
#include "tests/tools/kbolt-ffs/FfsFixtures.h"
#include "tests/tools/kbolt-ffs/FirmwareFileDecoder.h"
#include "tools/kbolt-ffs/Cli.h"

namespace kbolt::test {
namespace {

RawGuid Raw(const EFI_GUID &guid) {
  RawGuid raw{};
  std::memcpy(raw.data(), &guid, raw.size());
  return raw;
}

class KestrelBoltFile : public ::testing::Test {
 protected:
  const std::vector<std::uint8_t> image_ = ReadBytes(KBOLT_EFI_IMAGE);
  const std::vector<std::uint8_t> ffs_ = ReadBytes(KBOLT_FFS_FILE);
  const std::vector<std::uint8_t> fv_ = ReadBytes(KBOLT_FV_FILE);
};

const DecodedFile *TheDriver(const DecodedVolume &volume) {
  const DecodedFile *found = nullptr;
  for (const DecodedFile &file : volume.files) {
    if (file.type == 0xF0) continue;
    if (found) return nullptr;  // one file only, besides padding
    found = &file;
  }
  return found;
}

TEST_F(KestrelBoltFile, VolumeHoldsTheDriverAsBuilt) {
  ASSERT_GT(image_.size(), 0x400u);
  Problems p;
  const DecodedVolume volume = DecodeVolume(fv_, p);
  ASSERT_FALSE(p.Any()) << p.Text();
  const DecodedFile *file = TheDriver(volume);
  ASSERT_NE(file, nullptr);

  EXPECT_EQ(file->name, Raw(MODULE_FILE_GUID));
  EXPECT_EQ(file->type, 0x0A);  // EFI_FV_FILETYPE_SMM
  EXPECT_TRUE(file->attributes & 0x40) << "file checksum in use";

  // The SMM core copies the image into SMRAM, so the file asks for no alignment (OVMF's
  // DXE volume gives 16 bytes only) and carries no pad section.
  EXPECT_EQ(file->data_alignment, 1u);
  std::vector<std::uint8_t> types;
  for (const DecodedSection &s : file->sections) types.push_back(s.type);
  EXPECT_EQ(types, (std::vector<std::uint8_t>{0x1C, 0x10, 0x15, 0x14}));

  for (const DecodedSection &s : file->sections) {
    switch (s.type) {
      case 0x1C: {
        const std::vector<RawGuid> needs = DecodeDepex(s.body, p);
        EXPECT_EQ(needs, (std::vector<RawGuid>{Raw(gEfiSmmBase2ProtocolGuid),
                                               Raw(gEfiSmmAccess2ProtocolGuid),
                                               Raw(gRegisterAccessProtocolGuid)}));
        break;
      }
      case 0x10:
        EXPECT_EQ(s.body, image_);
        break;
      case 0x15:
        EXPECT_EQ(DecodeUcs2(s.body, 0, p), KBOLT_MODULE_NAME);
        break;
      case 0x14:
        EXPECT_EQ(DecodeUcs2(s.body, 2, p), "1.0");
        break;
    }
  }
  EXPECT_FALSE(p.Any()) << p.Text();
}

TEST_F(KestrelBoltFile, DropInFileIsTheVolumesFile) {
  Problems p;
  const DecodedFile alone = DecodeFile(ffs_, p);
  ASSERT_FALSE(p.Any()) << p.Text();
  const DecodedVolume volume = DecodeVolume(fv_, p);
  const DecodedFile *file = TheDriver(volume);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->size, ffs_.size());
  EXPECT_TRUE(std::equal(ffs_.begin(), ffs_.end(), fv_.begin() + file->offset));
  EXPECT_EQ(alone.name, file->name);
}

// The decoder is only a judge if it notices damage: one byte changed in each checked
// structure of the built volume.
TEST_F(KestrelBoltFile, DecoderNoticesDamage) {
  Problems clean;
  const DecodedVolume volume = DecodeVolume(fv_, clean);
  ASSERT_FALSE(clean.Any()) << clean.Text();
  const DecodedFile *file = TheDriver(volume);
  ASSERT_NE(file, nullptr);
  const std::size_t at = file->offset;
  const struct {
    const char *what;
    std::size_t offset;
    std::uint8_t value;
    const char *problem;
  } cases[] = {
      {"volume checksum", 0x32, static_cast<std::uint8_t>(fv_[0x32] + 1), "header checksum"},
      {"signature", 0x28, 'X', "signature"},
      {"erase polarity", 0x2D, static_cast<std::uint8_t>(fv_[0x2D] & ~0x08), "erase polarity"},
      {"file header", at + 18, 0x07, "file "},
      {"file data", at + file->size - 1, static_cast<std::uint8_t>(fv_[at + file->size - 1] ^ 1),
       "file checksum"},
      {"file state", at + 23, 0xFC, "state"},
      {"free space", fv_.size() - 1, 0x00, "holds data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> damaged = fv_;
    damaged[c.offset] = c.value;
    Problems p;
    DecodeVolume(damaged, p);
    EXPECT_NE(p.Text().find(c.problem), std::string::npos) << p.Text();
  }
}

// The words of the example that ends `kbolt-ffs COMMAND --help`, its files in `dir`.
std::vector<std::string> HelpExample(const std::string &command, const ScratchDir &dir) {
  std::ostringstream help;
  std::ostringstream err;
  if (ffs::RunCli({command, "--help"}, help, err) != 0) return {};
  const std::string text = help.str();
  const std::string start = "kbolt-ffs " + command + " ";
  const std::size_t example = text.find("example");
  const std::size_t at = example == std::string::npos ? example : text.find(start, example);
  if (at == std::string::npos) return {};
  std::vector<std::string> args = {command};
  std::istringstream words(text.substr(at + start.size()));
  for (std::string word; words >> word;) {
    if (word == "\\") continue;  // a continued line
    const bool file = word.ends_with(".efi") || word.ends_with(".ffs") || word.ends_with(".fv");
    args.push_back(file ? dir / word : word);
  }
  return args;
}

// The examples of `kbolt-ffs file --help` and `volume --help`, typed as they stand where
// KestrelBolt.efi (and .ffs) are, make the shipped files byte for byte.
TEST_F(KestrelBoltFile, HelpExamplesMakeTheShippedFiles) {
  const struct {
    const char *command;
    const std::vector<std::uint8_t> &shipped;
    const char *output;
  } cases[] = {{"file", ffs_, "KestrelBolt.ffs"}, {"volume", fv_, "KestrelBolt.fv"}};
  for (const auto &c : cases) {
    ScratchDir dir;
    WriteBytes(dir / "KestrelBolt.efi", image_);
    if (c.command == std::string("volume")) WriteBytes(dir / "KestrelBolt.ffs", ffs_);
    const std::vector<std::string> args = HelpExample(c.command, dir);
    ASSERT_FALSE(args.empty()) << c.command << " --help has no example";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(ffs::RunCli(args, out, err), 0) << err.str();
    EXPECT_EQ(ReadBytes(dir / c.output), c.shipped)
        << c.command << ": the example makes another file";
  }
}

}  // namespace
}  // namespace kbolt::test
