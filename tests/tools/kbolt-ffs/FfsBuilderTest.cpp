// kbolt-ffs as its users run it, judged by the tests' own decoder: dependency
// expressions, section layout and alignment, volumes of several files, and bad input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <sstream>

#include "tests/tools/kbolt-ffs/FfsFixtures.h"
#include "tests/tools/kbolt-ffs/FirmwareFileDecoder.h"
#include "tools/kbolt-ffs/Cli.h"

namespace kbolt::test {
namespace {

// A is the name given to the files being built, the others are dependencies. C is in lower case
// and D is in braces, so the dependency tests also cover those spellings.
constexpr const char *kGuidA = "11111111-2222-3333-4444-555555555555";
constexpr const char *kGuidB = "F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191";
constexpr const char *kGuidC = "c2702b74-800c-4131-8746-8fb5b89ce4ac";
constexpr const char *kGuidD = "{0A0B0C0D-0E0F-1011-1213-141516171819}";

// Builds the expected bytes from the text alone, so the tool's own GUID parser is not used to
// check itself. kGuidB, F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191, becomes B7 BF CC F4, E0 F6, FD 47,
// then 9D D4 10 A8 F1 50 C1 91. The text has to hold 32 hex digits.
RawGuid Stored(const char *text) {
  // Stored order: the first three fields byte-reversed, the rest as written.
  std::string hex;
  // Keeping only the hex digits drops the dashes, and the braces of kGuidD, so each digit pair i
  // starts at 2 * i.
  for (const char *c = text; *c; ++c) {
    if (std::isxdigit(static_cast<unsigned char>(*c))) hex += *c;
  }
  RawGuid g{};
  for (int i = 0; i < 16; ++i)
    g[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  // The three reversals cover the 4-byte field and the two 2-byte fields. Bytes 8 to 15 stay in
  // written order.
  std::reverse(g.begin(), g.begin() + 4);
  std::reverse(g.begin() + 4, g.begin() + 6);
  std::reverse(g.begin() + 6, g.begin() + 8);
  return g;
}

struct CliResult {
  int code;
  std::string out;
  std::string err;
};

// Runs the command in this process, with its two streams captured. The arguments start at the
// subcommand, without a program name, so an empty vector is a command line with nothing on it.
CliResult RunFfs(const std::vector<std::string> &args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = ffs::RunCli(args, out, err);
  return {code, out.str(), err.str()};
}

// Keeps the order in the file, so comparing the result checks the sequence of sections and shows
// any extra one.
std::vector<std::uint8_t> SectionTypes(const DecodedFile &file) {
  std::vector<std::uint8_t> types;
  for (const DecodedSection &s : file.sections) types.push_back(s.type);
  return types;
}

// Gives the first section of the type, or nullptr when there is none. The pointer is into the
// file's own vector, so the DecodedFile has to outlive it.
const DecodedSection *Find(const DecodedFile &file, std::uint8_t type) {
  for (const DecodedSection &s : file.sections) {
    if (s.type == type) return &s;
  }
  return nullptr;
}

// The file with FFS_ATTRIB_DATA_ALIGNMENT set to Field and its header checksum made
// right again, as another tool would have written it.
std::vector<std::uint8_t> WithDataAlignment(std::vector<std::uint8_t> file, unsigned field) {
  // The field is bits 3 to 5 of the attributes byte: 0x38 is cleared, then the value 0 to 7 is
  // shifted in. Field 2 gives 0x10 and field 7 gives 0x38, while the other attribute bits stay as
  // they were.
  file[19] = static_cast<std::uint8_t>((file[19] & ~0x38u) | field << 3);
  // The old checksum must not count towards the new sum.
  file[16] = 0;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 24; ++i) {
    // The header checksum is defined with the file checksum (byte 17) and the state (byte 23)
    // taken as zero, so both are left out. The file's data is not summed here, so its own checksum
    // stays valid.
    if (i != 17 && i != 23) sum += file[i];
  }
  // Makes the header's bytes add up to zero modulo 256: a sum of 0x1234 gives 0x100 - 0x34 = 0xCC.
  // When the low byte of the sum is already 0, the 0x100 is cut to 0 by the cast.
  file[16] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return file;
}

// Parameters print as their label rather than as raw bytes.
template <typename Case>
void PrintCase(const Case &c, std::ostream *os) {
  *os << c.label;
}

// One command line and what the decoder must find in its output. An empty guids list with a
// nonzero depex_section stands for the expression TRUE, which names no GUID.
struct DepexCase {
  const char *label;
  const char *type;
  const char *depex;  // nullptr: no --depex
  std::uint8_t file_type;
  std::uint8_t depex_section;  // 0: none
  std::vector<const char *> guids;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DepexCase.
void PrintTo(const DepexCase &c, std::ostream *os) {
  PrintCase(c, os);
}

// The fixture holds no state; each case makes its own scratch directory in the test body.
class DepexForms : public ::testing::TestWithParam<DepexCase> {};

TEST_P(DepexForms, FileCarriesTheExpressionOfItsType) {
  const DepexCase &c = GetParam();
  ScratchDir dir;
  // The image's subsystem has to agree with the file type, or the tool refuses the image before it
  // gets to the dependency expression: 10 for an application, 11 for the driver types.
  const bool application = std::string(c.type) == "application";
  WriteBytes(dir / "m.efi", FakePe32Plus(0x20, 0x400, 0x20B, application ? 10 : 11));
  std::vector<std::string> args = {"file",   "--guid", kGuidA,        "--type",
                                   c.type,   "--pe32", dir / "m.efi", "--name",
                                   "Module", "-o",     dir / "m.ffs"};
  // A null depex must add no option at all, and a std::string cannot be made from a null pointer.
  if (c.depex) args.insert(args.end(), {"--depex", c.depex});
  const CliResult r = RunFfs(args);
  ASSERT_EQ(r.code, 0) << r.err;

  // The decoder records what it finds wrong in p instead of stopping, so p is checked before any
  // decoded field is relied on.
  Problems p;
  const DecodedFile file = DecodeFile(ReadBytes(dir / "m.ffs"), p);
  ASSERT_FALSE(p.Any()) << p.Text();
  EXPECT_EQ(file.name, Stored(kGuidA));
  EXPECT_EQ(file.type, c.file_type);
  // The dependency section, if the type has one, comes first, followed by the PE32 image (0x10)
  // and the name (0x15).
  std::vector<std::uint8_t> expected_types;
  if (c.depex_section) expected_types.push_back(c.depex_section);
  expected_types.insert(expected_types.end(), {0x10, 0x15});
  EXPECT_EQ(SectionTypes(file), expected_types);
  // Both application cases end here. For them the section list above has already shown that no
  // expression was written, even when --depex true was given.
  if (!c.depex_section) return;
  // The GUIDs come back in the order of the expression, so the comparison below also fails if the
  // tool reorders them.
  const std::vector<RawGuid> guids = DecodeDepex(Find(file, c.depex_section)->body, p);
  ASSERT_FALSE(p.Any()) << p.Text();
  std::vector<RawGuid> expected;
  for (const char *g : c.guids) expected.push_back(Stored(g));
  EXPECT_EQ(guids, expected);
}

// SMM files (0x0A) carry their expression in section type 0x1C and drivers (0x07) in 0x13. An
// application (0x09) accepts "true" but stores nothing for it, while a GUID there is refused, as
// ApplicationWithDepex below expects. The labels become test names, so they must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DepexForms,
    ::testing::Values(
        DepexCase{"SmmTrue", "smm", "true", 0x0A, 0x1C, {}},
        DepexCase{"SmmOne", "smm", kGuidB, 0x0A, 0x1C, {kGuidB}},
        DepexCase{"SmmTwo",
                  "smm",
                  "F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191,c2702b74-800c-4131-8746-8fb5b89ce4ac",
                  0x0A,
                  0x1C,
                  {kGuidB, kGuidC}},
        DepexCase{"DriverThree",
                  "driver",
                  "F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191,c2702b74-800c-4131-8746-8fb5b89ce4ac,"
                  "{0A0B0C0D-0E0F-1011-1213-141516171819}",
                  0x07,
                  0x13,
                  {kGuidB, kGuidC, kGuidD}},
        DepexCase{"ApplicationNone", "application", nullptr, 0x09, 0, {}},
        DepexCase{"ApplicationTrue", "application", "true", 0x09, 0, {}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(FfsFile, VersionAndNameAreUcs2WithTheBodyByteForByte) {
  ScratchDir dir;
  // 0x333 is 819 bytes, and with the 4-byte section header 823, so one padding byte is needed
  // before the next section. The body comparison below fails if that byte is counted as part of
  // the image.
  const std::vector<std::uint8_t> image = FakePe32Plus(4, 0x333);
  WriteBytes(dir / "m.efi", image);
  const CliResult r =
      RunFfs({"file", "--guid", kGuidA, "--type", "smm", "--depex", "true", "--pe32", dir / "m.efi",
              "--name", "KestrelBolt", "--version", "1.0", "-o", dir / "m.ffs"});
  ASSERT_EQ(r.code, 0) << r.err;
  Problems p;
  const DecodedFile file = DecodeFile(ReadBytes(dir / "m.ffs"), p);
  ASSERT_FALSE(p.Any()) << p.Text();
  // The version section (0x14) comes last, after the name, although --version is optional.
  EXPECT_EQ(SectionTypes(file), (std::vector<std::uint8_t>{0x1C, 0x10, 0x15, 0x14}));
  EXPECT_EQ(file.data_alignment, 1u);
  EXPECT_EQ(Find(file, 0x10)->body, image);
  EXPECT_EQ(DecodeUcs2(Find(file, 0x15)->body, 0, p), "KestrelBolt");
  const std::vector<std::uint8_t> &version = Find(file, 0x14)->body;
  // Guards the two direct reads of the build number on the next line.
  ASSERT_GE(version.size(), 2u);
  // The version body starts with a 16-bit little-endian build number, so its text begins at offset
  // 2 and not at 0 as in the name section.
  EXPECT_EQ(version[0] | version[1] << 8, 0);  // build number
  EXPECT_EQ(DecodeUcs2(version, 2, p), "1.0");
  EXPECT_FALSE(p.Any()) << p.Text();
}

// The loaders of these file types copy the image into memory of their own, so whatever
// the image's section alignment the file asks for none and carries no pad section.
TEST(FfsFile, DeclaresNoAlignmentWhateverTheImages) {
  // The values run from below the 16-byte step of the alignment field to 0x20000, above the 64 KiB
  // that the attribute byte used here can express.
  for (const std::uint32_t alignment : {4u, 0x20u, 0x1000u, 0x10000u, 0x20000u}) {
    SCOPED_TRACE("section alignment " + std::to_string(alignment));
    ScratchDir dir;
    WriteBytes(dir / "m.efi", FakePe32Plus(alignment, 0x333));
    ASSERT_EQ(RunFfs({"file", "--guid", kGuidA, "--type", "driver", "--depex", kGuidB, "--pe32",
                      dir / "m.efi", "--name", "M", "-o", dir / "m.ffs"})
                  .code,
              0);
    Problems p;
    const DecodedFile file = DecodeFile(ReadBytes(dir / "m.ffs"), p);
    ASSERT_FALSE(p.Any()) << p.Text();
    EXPECT_EQ(file.data_alignment, 1u);
    // A pad section would show up in this exact list as one more type.
    EXPECT_EQ(SectionTypes(file), (std::vector<std::uint8_t>{0x13, 0x10, 0x15}));
  }
}

// A file from another tool that declares a data alignment gets it in the volume, whatever
// comes before: the first file is small and unaligned, so later ones need pad files.
TEST(FfsVolume, FilesLandOnTheAlignmentTheyDeclare) {
  ScratchDir dir;
  // Each pair is the value of the attribute field and the data alignment in bytes it stands for.
  // The 16-byte file comes last, so a small alignment is also tried straight after the largest
  // one.
  const std::vector<std::pair<unsigned, std::size_t>> fields = {{0, 1},    {2, 128},   {3, 512},
                                                                {5, 4096}, {7, 65536}, {1, 16}};
  std::vector<std::string> args = {"volume", "-o", dir / "v.fv"};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string n = std::to_string(i);
    // The sizes are 771, 779 and so on up to 811 bytes. None is a multiple of 8, so a file's end
    // never happens to be a good start for the next, and each image can be told from the others
    // when it is read back.
    WriteBytes(dir / (n + ".efi"), FakePe32Plus(4, 0x300 + 8 * i + 3));
    std::string guid = kGuidA;
    // Each file needs a name of its own, since a volume refuses a name it already holds. Only the
    // first digit changes, from 0 to 5.
    guid[0] = static_cast<char>('0' + i);
    const CliResult r =
        RunFfs({"file", "--guid", guid, "--type", "driver", "--depex", kGuidB, "--pe32",
                dir / (n + ".efi"), "--name", "M" + n, "-o", dir / (n + ".ffs")});
    ASSERT_EQ(r.code, 0) << r.err;
    // The tool declares no alignment for these images, so the field is patched into the finished
    // file before the volume is built.
    WriteBytes(dir / (n + ".ffs"),
               WithDataAlignment(ReadBytes(dir / (n + ".ffs")), fields[i].first));
    args.push_back(dir / (n + ".ffs"));
  }
  const CliResult r = RunFfs(args);
  ASSERT_EQ(r.code, 0) << r.err;

  const std::vector<std::uint8_t> bytes = ReadBytes(dir / "v.fv");
  Problems p;
  const DecodedVolume volume = DecodeVolume(bytes, p);
  ASSERT_FALSE(p.Any()) << p.Text();
  // The volume has to ask for the strictest alignment of its files, here that of field 7. Offsets
  // inside the volume are aligned in memory only if the volume's start is.
  EXPECT_EQ(volume.alignment, 65536u);
  EXPECT_EQ(bytes.size() % 4096, 0u);
  std::size_t next = 0;
  for (const DecodedFile &file : volume.files) {
    // Pad files (0xF0) are the filler that makes the alignment possible. They are skipped without
    // advancing next, so next keeps counting the files that were given.
    if (file.type == 0xF0) continue;
    // Stops before fields[next] would be read past its end if the volume held more files than were
    // given.
    ASSERT_LT(next, fields.size());
    SCOPED_TRACE("file " + std::to_string(next));
    EXPECT_EQ(file.data_alignment, fields[next].second);
    // The alignment applies to the data after the 24-byte header, not to the header. With 4096, a
    // file may start at offset 4072, because 4072 + 24 = 4096.
    EXPECT_EQ((file.offset + 24) % fields[next].second, 0u);
    EXPECT_EQ(Find(file, 0x10)->body, ReadBytes(dir / (std::to_string(next) + ".efi")));
    ++next;
  }
  // Without this, a volume that lost its last files would pass, as the loop would merely end
  // early.
  EXPECT_EQ(next, fields.size());
}

TEST(FfsVolume, SizeAndBlockSizeAreTheOnesAsked) {
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(4));
  ASSERT_EQ(RunFfs({"file", "--guid", kGuidA, "--type", "smm", "--depex", "true", "--pe32",
                    dir / "m.efi", "--name", "M", "-o", dir / "m.ffs"})
                .code,
            0);
  // The size is given in decimal and the block size in hex, so both notations are covered.
  const CliResult r = RunFfs(
      {"volume", "--block-size", "0x200", "--size", "8192", "-o", dir / "v.fv", dir / "m.ffs"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::uint8_t> bytes = ReadBytes(dir / "v.fv");
  Problems p;
  const DecodedVolume volume = DecodeVolume(bytes, p);
  ASSERT_FALSE(p.Any()) << p.Text();
  EXPECT_EQ(bytes.size(), 8192u);
  // 8192 bytes in blocks of 0x200 (512) make 16 blocks. The count and the length are the first
  // entry of the block map at 0x38; their low 16 bits are enough for these values.
  EXPECT_EQ(bytes[0x38] | bytes[0x39] << 8, 16);     // blocks
  EXPECT_EQ(bytes[0x3C] | bytes[0x3D] << 8, 0x200);  // block length
  ASSERT_EQ(volume.files.size(), 1u);
  // This file declares no alignment, so it starts right behind the volume header with no pad file
  // before it.
  EXPECT_EQ(volume.files[0].offset, volume.header_length);
}

// With a TRUE depex and the name "M", the file is the image plus 24 (header), 12 (depex
// section, padded to 4, and the PE32 section header) and 8 (name): this image makes
// 0xFFFFFC.
constexpr std::size_t kLargestImage = 0xFFFFFC - 24 - 12 - 8;

// The size field in the header has 24 bits and so ends at 0xFFFFFF. The expected 0xFFFFFC is the
// last multiple of 4 below that, and BadInputs uses an image 4 bytes larger to cross the limit.
TEST(FfsFile, LargestImageFitsTheHeader) {
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(0x1000, kLargestImage));
  const CliResult r = RunFfs({"file", "--guid", kGuidA, "--type", "smm", "--depex", "true",
                              "--pe32", dir / "m.efi", "--name", "M", "-o", dir / "m.ffs"});
  ASSERT_EQ(r.code, 0) << r.err;
  Problems p;
  const DecodedFile file = DecodeFile(ReadBytes(dir / "m.ffs"), p);
  EXPECT_FALSE(p.Any()) << p.Text();
  EXPECT_EQ(file.size, 0xFFFFFCu);
}

// A command line that must be refused, and a part of the message that shows it was refused for the
// intended reason.
struct BadInput {
  const char *label;
  std::vector<std::string> args;  // "@" prefixes a name inside the scratch directory
  const char *message;
};

void PrintTo(const BadInput &c, std::ostream *os) {
  PrintCase(c, os);
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Every refusal is exit 2 with one line naming the problem, and leaves no output (nor a
// temporary file) behind.
TEST_P(BadInputs, RefusedWithAMessageAndNoOutput) {
  // Every case gets the same set of files, whichever of them it uses, so a row in the table only
  // has to name them.
  const BadInput &c = GetParam();
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(0x1000));
  WriteBytes(dir / "pe32.efi", FakePe32Plus(0x1000, 0x400, 0x10B));
  WriteBytes(dir / "text.efi", {'h', 'e', 'l', 'l', 'o', '\n'});
  // Four bytes more than the largest image give a file of 0x1000000, or 16777216 bytes, one more
  // than the size field can hold.
  WriteBytes(dir / "big.efi", FakePe32Plus(0x1000, kLargestImage + 4));
  // The volume cases need a valid file to start from, and the damaged one is made from it.
  ASSERT_EQ(RunFfs({"file", "--guid", kGuidA, "--type", "smm", "--depex", "true", "--pe32",
                    dir / "m.efi", "--name", "M", "-o", dir / "m.ffs"})
                .code,
            0);
  std::vector<std::uint8_t> damaged = ReadBytes(dir / "m.ffs");
  // The name section "M" takes the last 8 bytes, so the ninth from the end lies just in front of
  // it.
  damaged[damaged.size() - 9] ^= 0x01;  // a byte of the image: the data checksum no longer fits
  WriteBytes(dir / "damaged.ffs", damaged);
  std::vector<std::uint8_t> cut = FakePe32Plus(0x1000, 0x2000);
  // The headers survive in the first 5000 bytes but describe an image of 0x2000 (8192), so what is
  // missing is section data.
  cut.resize(5000);
  WriteBytes(dir / "cut.efi", cut);
  std::vector<std::uint8_t> no_alignment = FakePe32Plus(0x1000);
  // The optional header begins at 0x40 + 24, behind the PE signature and the file header.
  // SectionAlignment takes its bytes 32 to 35, so a cut at 34 leaves half of the field.
  no_alignment.resize(0x40 + 24 + 34);  // ends inside SectionAlignment
  WriteBytes(dir / "no-alignment.efi", no_alignment);
  WriteBytes(dir / "arm.efi", FakePe32Plus(0x1000, 0x400, 0x20B, 11, 0xAA64));
  WriteBytes(dir / "console.efi", FakePe32Plus(0x1000, 0x400, 0x20B, 3));
  WriteBytes(dir / "app.efi", FakePe32Plus(0x1000, 0x400, 0x20B, 10));
  // This directory serves as an input in one case and as an output path in another.
  std::filesystem::create_directory(dir.path() / "out.ffs");
  std::filesystem::create_symlink(dir / "m.ffs", dir / "link.ffs");
  std::filesystem::create_hard_link(dir / "m.efi", dir / "hard.efi");
  // Taken after the last fixture is made, so any later difference comes from the command under
  // test.
  const std::vector<std::string> before = dir.Entries();

  std::vector<std::string> args;
  // The table is built before any scratch directory exists, so the names are turned into paths
  // only here. An empty argument is fine: a[0] is then the terminating zero.
  for (const std::string &a : c.args) args.push_back(a[0] == '@' ? dir / a.substr(1) : a);
  const CliResult r = RunFfs(args);
  EXPECT_EQ(r.code, 2);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(r.err.rfind("kbolt-ffs: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Compares the names in the directory, which catches a partial output and a forgotten temporary
  // file alike.
  EXPECT_EQ(dir.Entries(), before);
}

// A complete SMM command. The extra arguments go after it, so a repeated or unknown option is
// tried on a command line that is otherwise whole.
std::vector<std::string> FileArgs(const std::string &image, const std::string &output,
                                  std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"file",   "--guid", kGuidA,   "--type", "smm", "--depex", "true",
                                   "--pe32", image,    "--name", "M",      "-o",  output};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The expected text is matched as a substring, so it should be specific enough to tell one refusal
// from another. VolumeOutputIsAFile lists the damaged file first and still expects the complaint
// about the output, so that check has to come before the one on the checksum. Labels become test
// names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadInputs,
    ::testing::Values(
        BadInput{"NotAnImage", FileArgs("@text.efi", "@x.ffs"), "text.efi is not a PE32+ image"},
        BadInput{"Pe32NotPlus", FileArgs("@pe32.efi", "@x.ffs"), "magic is not 0x20B"},
        BadInput{"MissingImage", FileArgs("@none.efi", "@x.ffs"), "cannot read"},
        BadInput{"TooBig", FileArgs("@big.efi", "@x.ffs"), "holds at most 16777215"},
        BadInput{"ImageCutShort", FileArgs("@cut.efi", "@x.ffs"), "the file is cut short"},
        BadInput{"ImageCutInsideTheOptionalHeader", FileArgs("@no-alignment.efi", "@x.ffs"),
                 "headers end past the end of the file"},
        BadInput{"ImageNotX64", FileArgs("@arm.efi", "@x.ffs"), "machine 0xAA64 is not x64"},
        BadInput{"ImageNotADriver", FileArgs("@console.efi", "@x.ffs"), "subsystem 3 is not"},
        BadInput{"ApplicationImageAsSmm", FileArgs("@app.efi", "@x.ffs"), "subsystem 10 is not"},
        BadInput{"DriverImageAsApplication",
                 {"file", "--guid", kGuidA, "--type", "application", "--pe32", "@m.efi", "--name",
                  "M", "-o", "@x.ffs"},
                 "subsystem 11 is not an EFI application's"},
        BadInput{"PadFileName",
                 {"file", "--guid", "00000000-0000-0000-0000-000000000000", "--type", "smm",
                  "--depex", "true", "--pe32", "@m.efi", "--name", "M", "-o", "@x.ffs"},
                 "is the pad files' name"},
        BadInput{"ErasedName",
                 {"file", "--guid", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", "--type", "smm",
                  "--depex", "true", "--pe32", "@m.efi", "--name", "M", "-o", "@x.ffs"},
                 "reads as erased space"},
        BadInput{"VolumeOfADamagedFile",
                 {"volume", "-o", "@x.fv", "@damaged.ffs"},
                 "data checksum is wrong"},
        BadInput{"VolumeOfADirectory", {"volume", "-o", "@x.fv", "@out.ffs"}, "is a directory"},
        BadInput{"OutputDirMissing", FileArgs("@m.efi", "@no/such/dir/x.ffs"), "cannot write"},
        BadInput{"OutputIsADirectory", FileArgs("@m.efi", "@out.ffs"), "cannot write"},
        BadInput{"BadGuid",
                 {"file", "--guid", "1234", "--type", "smm", "--depex", "true", "--pe32", "@m.efi",
                  "--name", "M", "-o", "@x.ffs"},
                 "'1234' is not a GUID"},
        BadInput{"BadDepexGuid",
                 {"file", "--guid", kGuidA, "--type", "smm", "--depex", std::string(kGuidB) + ",",
                  "--pe32", "@m.efi", "--name", "M", "-o", "@x.ffs"},
                 "has an empty entry"},
        BadInput{"BadType",
                 {"file", "--guid", kGuidA, "--type", "pei", "--depex", "true", "--pe32", "@m.efi",
                  "--name", "M", "-o", "@x.ffs"},
                 "give smm, driver, application or peim"},
        BadInput{"SmmWithoutDepex",
                 {"file", "--guid", kGuidA, "--type", "smm", "--pe32", "@m.efi", "--name", "M",
                  "-o", "@x.ffs"},
                 "--depex is missing"},
        BadInput{"ApplicationWithDepex",
                 {"file", "--guid", kGuidA, "--type", "application", "--depex", kGuidB, "--pe32",
                  "@app.efi", "--name", "M", "-o", "@x.ffs"},
                 "drop --depex"},
        BadInput{"NameNotAscii",
                 {"file", "--guid", kGuidA, "--type", "smm", "--depex", "true", "--pe32", "@m.efi",
                  "--name", "Kestrel\xc3\xa9", "-o", "@x.ffs"},
                 "not printable ASCII"},
        BadInput{"OptionTwice", FileArgs("@m.efi", "@x.ffs", {"--name", "N"}), "given twice"},
        BadInput{"UnknownOption", FileArgs("@m.efi", "@x.ffs", {"--align", "8"}),
                 "unknown option '--align'"},
        BadInput{"VolumeOfAnImage",
                 {"volume", "-o", "@x.fv", "@m.efi"},
                 "this is a PE image, not an FFS file"},
        BadInput{"VolumeSameFileTwice",
                 {"volume", "-o", "@x.fv", "@m.ffs", "@m.ffs"},
                 "already in the volume"},
        BadInput{
            "VolumeTooSmall", {"volume", "--size", "0", "-o", "@x.fv", "@m.ffs"}, "does not fit"},
        BadInput{"VolumeBlockSize",
                 {"volume", "--block-size", "12", "-o", "@x.fv", "@m.ffs"},
                 "not a block size"},
        // A leading zero is refused, as kbolt refuses it: other tools read 010 as octal.
        BadInput{"VolumeLeadingZeroIsRefused",
                 {"volume", "--block-size", "010", "-o", "@x.fv", "@m.ffs"},
                 "--block-size '010' has a leading zero, which other tools read as octal"},
        BadInput{"VolumeSizeBeyond64Bits",
                 {"volume", "--size", "99999999999999999999999", "-o", "@x.fv", "@m.ffs"},
                 "--size '99999999999999999999999' is out of range"},
        BadInput{"VolumeSizeNotNumber",
                 {"volume", "--size", "8k", "-o", "@x.fv", "@m.ffs"},
                 "'8k' is not a number"},
        BadInput{"VolumeEmpty", {"volume", "-o", "@x.fv"}, "no FFS files given"},
        // An output that is one of the inputs, by its name or through a link.
        BadInput{"OutputIsTheImage", FileArgs("@m.efi", "@m.efi"), "m.efi is the input "},
        BadInput{"OutputIsAHardLinkToTheImage", FileArgs("@m.efi", "@hard.efi"),
                 "m.efi (the same file): writing it would destroy the input; give another "
                 "output path"},
        BadInput{"VolumeOutputIsAFile",
                 {"volume", "-o", "@m.ffs", "@damaged.ffs", "@m.ffs"},
                 "m.ffs: writing it would destroy the input"},
        BadInput{"VolumeOutputIsALinkToAFile",
                 {"volume", "-o", "@link.ffs", "@m.ffs"},
                 "link.ffs is the input"},
        BadInput{"NoCommand", {}, "no command given"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(FfsCli, FailureLeavesAnEarlierOutputAsItWas) {
  ScratchDir dir;
  WriteBytes(dir / "text.efi", {'x'});
  WriteBytes(dir / "x.ffs", {'o', 'l', 'd'});
  // The one-byte input is not an image, so the command fails with an output path that already
  // holds data.
  EXPECT_EQ(RunFfs(FileArgs(dir / "text.efi", dir / "x.ffs")).code, 2);
  EXPECT_EQ(ReadBytes(dir / "x.ffs"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// The installed command, not just its parts: the exit status is the process's.
TEST(FfsCli, ToolExitsTwoOnBadInputAndZeroWhenDone) {
  ScratchDir dir;
  WriteBytes(dir / "text.efi", {'x'});
  WriteBytes(dir / "m.efi", FakePe32Plus(4));
  const auto run = [&](const std::string &image, const std::string &output) {
    // The command goes through the shell unquoted, so the scratch paths must not contain spaces or
    // shell characters. Each run overwrites err.txt.
    const std::string command = std::string(KBOLT_FFS_TOOL) + " file --guid " + kGuidA +
                                " --type smm --depex true --pe32 " + image + " --name M -o " +
                                output + " 2>" + (dir / "err.txt");
    const int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code. A tool ended by a signal gives -1, which
    // matches neither expected value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(dir / "text.efi", dir / "bad.ffs"), 2);
  EXPECT_FALSE(std::filesystem::exists(dir / "bad.ffs"));
  // Read before the second run, which truncates err.txt.
  const std::vector<std::uint8_t> message = ReadBytes(dir / "err.txt");
  EXPECT_NE(std::string(message.begin(), message.end()).find("is not a PE32+ image"),
            std::string::npos);
  EXPECT_EQ(run(dir / "m.efi", dir / "good.ffs"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "good.ffs"));
  // -o - is standard output, as kbolt's --vcd - is: the same bytes, no file named "-".
  const std::string piped = "cd " + dir.path().string() + " && " + KBOLT_FFS_TOOL +
                            " file --guid " + kGuidA +
                            " --type smm --depex true --pe32 m.efi --name M -o - > piped.ffs";
  // The image is named relative to the scratch directory because of the cd. A file wrongly named
  // "-" would therefore appear there, where the last check looks for it.
  EXPECT_EQ(std::system(piped.c_str()), 0);
  EXPECT_EQ(ReadBytes(dir / "piped.ffs"), ReadBytes(dir / "good.ffs"));
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

// A device is written through, never replaced, and its write error is the tool's; a link
// stays a link to the file that now holds the output.
TEST(FfsCli, OutputsThatAreNotPlainFilesAreWrittenThroughOrRefused) {
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(4));
  const auto pack = [&](const std::string &output) {
    return RunFfs(FileArgs(dir / "m.efi", output));
  };
  const CliResult null = pack("/dev/null");
  EXPECT_EQ(null.code, 0) << null.err;
  // Writing a temporary and renaming it over the path would leave a regular file here when the
  // tests run as root.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
  const CliResult full = pack("/dev/full");
  EXPECT_EQ(full.code, 2);
  // /dev/full opens normally and fails each write with ENOSPC, so the message has to name the
  // write step and not the open.
  EXPECT_NE(full.err.find("cannot write /dev/full (write: No space left on device)"),
            std::string::npos)
      << full.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));

  WriteBytes(dir / "target.ffs", {'o', 'l', 'd'});
  std::filesystem::create_symlink(dir / "target.ffs", dir / "link.ffs");
  ASSERT_EQ(pack(dir / "link.ffs").code, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ffs"));
  // More than the three bytes of "old" means that the new output reached the link's target.
  EXPECT_GT(ReadBytes(dir / "target.ffs").size(), 3u);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"link.ffs", "m.efi", "target.ffs"}));
}

// An interrupt while a large volume is being written leaves nothing behind: the tool is
// stopped between creating its temporary file and renaming it.
TEST(FfsCli, InterruptedWriteLeavesNoTemporary) {
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(4));
  ASSERT_EQ(RunFfs(FileArgs(dir / "m.efi", dir / "m.ffs")).code, 0);
  const std::string out = dir / "v.fv";
  // On a loaded machine the tool can finish between the sighting of its temporary and the
  // signal; such a round shows nothing either way and is run again.
  int status = 0;
  for (int round = 0; round < 5; ++round) {
    // A round that ran to its end has left a finished volume, which has to go before the next try
    // and before the final listing.
    std::filesystem::remove(out);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string in = dir / "m.ffs";
      // 268435456 bytes are 256 MiB, enough to keep the write going while the parent looks for the
      // temporary. The tool runs as its own process because the signal must end it and not the
      // tests.
      execl(KBOLT_FFS_TOOL, KBOLT_FFS_TOOL, "volume", "--size", "268435456", "-o", out.c_str(),
            in.c_str(), static_cast<char *>(nullptr));
      // Reached only if execl fails. _exit keeps the child from running the test program's exit
      // handlers and flushing its copied buffers.
      _exit(127);
    }
    bool seen = false;
    bool ended = false;
    // Polls until the temporary shows up or the tool ends. The bound on the count keeps a tool
    // that does neither from hanging the test.
    for (int spin = 0; spin < 20000000 && !seen && !ended; ++spin) {
      // The temporary's name is the output's name, a dot and a suffix, so the finished v.fv does
      // not match the prefix.
      for (const std::string &name : dir.Entries()) seen = seen || name.rfind("v.fv.", 0) == 0;
      // The child is reaped here only if the temporary was not seen. Once it is seen, its status
      // has to be left for the blocking waitpid below.
      ended = !seen && waitpid(child, &status, WNOHANG) == child;
    }
    if (ended) continue;
    ASSERT_TRUE(seen) << "the tool's temporary file was never seen";
    kill(child, SIGINT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit status of 0 means the tool finished before the signal took effect, so the round is
    // repeated. Any other ending is kept for the checks after the loop.
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) break;
  }
  // The tool has to die of SIGINT itself, so that its parent can see the interrupt; cleaning up
  // and exiting with a code would not do. If all rounds finished first, this fails as well.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"m.efi", "m.ffs"}));
}

// Run in a child process as an ordinary user (nobody, when the tests run as root) with
// umask 022: the exit code and what went to stderr.
CliResult RunFfsAsUser(const std::vector<std::string> &args) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return {-1, "", "pipe failed"};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    umask(022);
    // The group is changed first, because after setuid the process would no longer have the right
    // to do it. Exit code 99 marks a failed change and cannot be taken for the tool's 0 or 2.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    // The command runs inside the forked copy, so the changed user and umask never reach the test
    // process.
    const CliResult r = RunFfs(args);
    if (write(pipe_ends[1], r.err.data(), r.err.size()) < 0) _exit(98);
    _exit(r.code);
  }
  // While the parent holds a write end of its own, read would never report the end of the data.
  close(pipe_ends[1]);
  std::string err;
  char chunk[512];
  // The pipe is drained before waiting: a child blocked on a full pipe would never exit, and
  // waitpid would never return.
  for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) err.append(chunk, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
}

// An output the user may not write is refused as shell redirection refuses it, even where
// the directory would let it be replaced; one that is replaced keeps its mode; a new one is
// 0666 less the umask.
TEST(FfsCli, OutputPermissionsAreTheUsersAndTheFilesOwn) {
  const bool root = getuid() == 0;
  // The same user that RunFfsAsUser switches to, so files handed to it below really are its own.
  const uid_t user = root ? 65534 : getuid();
  const struct {
    const char *label;
    mode_t existing;  // 0: no file there before
    bool others;      // the file belongs to root, the tool runs as another user
    int code;
    mode_t mode_after;
    const char *message;
  } cases[] = {
      {"new file under umask 022", 0, false, 0, 0644, ""},
      {"replaced file keeps its mode", 0640, false, 0, 0640, ""},
      {"own read-only file", 0444, false, 2, 0444, "(open: it is read-only, mode 0444)"},
      {"root's read-only file in a world-writable directory", 0444, true, 2, 0444,
       "(open: it is read-only, mode 0444)"},
  };
  for (const auto &c : cases) {
    if (c.others && !root) continue;  // only root can make another user's file here
    ScratchDir dir;
    // The other user has to be able to create files here. It also means the directory would permit
    // replacing the read-only outputs, so a refusal can come only from the mode of the file.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    WriteBytes(dir / "m.efi", FakePe32Plus(4));
    const std::string out = dir / "out.ffs";
    if (c.existing != 0) {
      WriteBytes(out, {'o', 'l', 'd'});
      // chmod sets the mode exactly, whatever umask the tests were started with.
      ASSERT_EQ(chmod(out.c_str(), c.existing), 0);
      // When the tests run as root the file would otherwise belong to root, and the "own file"
      // cases would test someone else's. A group of -1 leaves the group alone.
      if (!c.others) ASSERT_EQ(chown(out.c_str(), user, static_cast<gid_t>(-1)), 0) << c.label;
    }
    const CliResult r = RunFfsAsUser(FileArgs(dir / "m.efi", out));
    EXPECT_EQ(r.code, c.code) << c.label << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0) << c.label;
    // The mask removes the file type bits from st_mode. For a new file, 0666 without the bits of
    // umask 022 is 0644.
    EXPECT_EQ(info.st_mode & 07777, c.mode_after) << c.label;
    if (c.code != 0) {
      EXPECT_EQ(ReadBytes(out), (std::vector<std::uint8_t>{'o', 'l', 'd'})) << c.label;
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"m.efi", "out.ffs"})) << c.label;
  }
}

// The tool with one of FileIoFaults.c's failures: its wait status and stderr.
struct FaultedRun {
  int status;
  std::string err;
};

FaultedRun RunFfsWithFault(const char *fault, const std::vector<std::string> &args) {
  // The log has a directory of its own, so it does not appear in the listing of the directory
  // under test.
  ScratchDir log;
  const pid_t child = fork();
  if (child == 0) {
    // Set after the fork, so the preloaded library and the choice of fault affect the tool alone
    // and not the tests.
    setenv("LD_PRELOAD", KBOLT_FILE_IO_FAULTS, 1);
    setenv("KBOLT_TEST_FAULT", fault, 1);
    // In a sanitizer build, AddressSanitizer stops at startup when another library is loaded ahead
    // of its runtime, as a preloaded one is.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const std::string err = log / "err";
    // The redirection is done before execv, since an open descriptor is carried over into the new
    // program.
    if (!freopen(err.c_str(), "w", stderr)) _exit(97);
    std::vector<char *> argv = {const_cast<char *>(KBOLT_FFS_TOOL)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    execv(KBOLT_FFS_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const std::vector<std::uint8_t> err = ReadBytes(log / "err");
  return {status, std::string(err.begin(), err.end())};
}

// The writer's failures between creating its temporary and renaming it: a signal the
// moment the temporary exists ends the tool by that signal with the temporary gone; a
// rename that fails (another file system) is reported with the temporary gone and the
// old output as it was.
TEST(FfsCli, FailuresAroundTheTemporaryLeaveOnlyWhatWasThere) {
  ScratchDir dir;
  WriteBytes(dir / "m.efi", FakePe32Plus(4));
  WriteBytes(dir / "out.ffs", {'o', 'l', 'd'});
  // Here the output is a new path, so the listing below would show a leftover temporary as well as
  // a new.ffs that should not exist.
  const FaultedRun signalled =
      RunFfsWithFault("signal-after-mkstemp", FileArgs(dir / "m.efi", dir / "new.ffs"));
  EXPECT_TRUE(WIFSIGNALED(signalled.status) && WTERMSIG(signalled.status) == SIGINT)
      << signalled.status << ": " << signalled.err;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"m.efi", "out.ffs"}));

  const FaultedRun renamed =
      RunFfsWithFault("rename-exdev", FileArgs(dir / "m.efi", dir / "out.ffs"));
  EXPECT_TRUE(WIFEXITED(renamed.status) && WEXITSTATUS(renamed.status) == 2) << renamed.status;
  // The whole of stderr is compared, so the message must name the failed step and the system's
  // reason, and nothing may follow it.
  EXPECT_EQ(renamed.err, "kbolt-ffs: cannot write " + (dir / "out.ffs") +
                             " (rename: Invalid cross-device link): give a writable output path\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"m.efi", "out.ffs"}));
  // The listing shows only that out.ffs is still there; this shows that its content was not
  // touched.
  EXPECT_EQ(ReadBytes(dir / "out.ffs"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST(FfsCli, HelpAndVersionGoToStandardOutput) {
  // Help is taken from the top level and from within each subcommand. In the fourth case "x" is
  // not a GUID, yet -h still wins with exit code 0, so the help option has to be honoured before
  // the values are checked.
  const struct {
    std::vector<std::string> args;
    const char *text;
  } cases[] = {
      {{"--help"}, "kbolt-ffs volume [--block-size N]"},
      {{"-h"}, "kbolt-ffs file --guid GUID"},
      {{"file", "--help"}, "--version TEXT   a version section"},
      {{"file", "--guid", "x", "-h"}, "example (the shipped KestrelBolt.ffs"},
      {{"volume", "--help"}, "--size N         the volume's size"},
      {{"--version"}, "kbolt-ffs 1.0"},
  };
  for (const auto &c : cases) {
    const CliResult r = RunFfs(c.args);
    EXPECT_EQ(r.code, 0) << c.args[0];
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    // Nothing may go to the error stream when help was asked for.
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace kbolt::test
