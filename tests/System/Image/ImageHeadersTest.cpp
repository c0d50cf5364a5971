// Reads the headers of the built KestrelBolt.efi, the way a firmware image loader would
// before accepting it, and checks what a platform needs of an SMM driver image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses a PE32+ file held in memory by fixed byte offsets and compares single header fields with
// the values the build is meant to produce. PeImage loads the bytes once per test and finds
// everything from the offset stored at 0x3C: the COFF header, then the optional header with its
// data directories, then the section table. The fixture stops a test before its body when the file
// could not be read. The last test also reads the linker's map, to tie the entry point in the
// header to a symbol.
constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionWrite = 0x80000000;
constexpr uint32_t kSectionRead = 0x40000000;
// These three are positions in the optional header's data directory table, counted from zero, so
// index 5 is the sixth entry.
constexpr size_t kImportDirectory = 1;
constexpr size_t kBaseRelocationDirectory = 5;
constexpr size_t kDebugDirectory = 6;

struct Section {
  std::string name;
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t characteristics;
};

class PeImage {
 public:
  explicit PeImage(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    // The default-constructed iterator marks the end of the stream. A file that cannot be opened
    // gives no bytes, which Loaded() reports as false.
    bytes_.assign(std::istreambuf_iterator<char>(file), {});
  }

  // The field at 0x3C takes four bytes and ends at 0x40, so a larger file is sure to hold it.
  bool Loaded() const { return bytes_.size() > 0x40; }
  size_t Size() const { return bytes_.size(); }

  // Copies the bytes out, since a field may lie at an offset unaligned for T. A read that would
  // pass the end of the file gives zero. PE fields are little-endian, so the values come out right
  // on a little-endian host.
  template <typename T>
  T Read(size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= bytes_.size()) {
      std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    }
    return value;
  }

  // The other offsets build on this one. With the PE signature at 64, the COFF header is at 68,
  // past the 4-byte signature, and the optional header at 88, past the 20-byte COFF header.
  size_t PeOffset() const { return Read<uint32_t>(0x3C); }
  size_t CoffOffset() const { return PeOffset() + 4; }
  size_t OptionalOffset() const { return CoffOffset() + 20; }

  uint32_t DirectoryCount() const { return Read<uint32_t>(OptionalOffset() + 108); }

  // A directory past the ones the header holds is empty.
  std::pair<uint32_t, uint32_t> Directory(size_t index) const {
    if (index >= DirectoryCount()) {
      return {0, 0};
    }
    // Entries are 8 bytes, an address and a size, and start 112 bytes into a PE32+ optional
    // header. Index 5 is at 112 + 40 = 152 and ends at 160.
    const size_t entry = OptionalOffset() + 112 + 8 * index;
    return {Read<uint32_t>(entry), Read<uint32_t>(entry + 4)};
  }

  std::vector<Section> Sections() const {
    std::vector<Section> sections;
    const uint16_t count = Read<uint16_t>(CoffOffset() + 2);
    // The table follows the optional header, whose size must be read from the COFF header because
    // it varies with the number of directories.
    const size_t first = OptionalOffset() + Read<uint16_t>(CoffOffset() + 16);
    for (uint16_t i = 0; i < count; i++) {
      const size_t at = first + 40 * size_t{i};
      Section section;
      // A section name of exactly 8 characters has no terminator in the file; the ninth byte
      // supplies it.
      char name[9] = {};
      std::memcpy(name, bytes_.data() + at, 8);
      section.name = name;
      section.virtual_size = Read<uint32_t>(at + 8);
      section.virtual_address = Read<uint32_t>(at + 12);
      section.raw_size = Read<uint32_t>(at + 16);
      section.characteristics = Read<uint32_t>(at + 36);
      sections.push_back(section);
    }
    return sections;
  }

 private:
  std::vector<uint8_t> bytes_;
};

class ImageHeaders : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(image_.Loaded()) << "cannot read " << KBOLT_EFI_IMAGE; }
  PeImage image_{KBOLT_EFI_IMAGE};
};

TEST_F(ImageHeaders, IsPe32PlusForX64) {
  EXPECT_EQ(image_.Read<uint16_t>(0), 0x5A4D);                       // "MZ"
  EXPECT_EQ(image_.Read<uint32_t>(image_.PeOffset()), 0x00004550u);  // "PE\0\0"
  EXPECT_EQ(image_.Read<uint16_t>(image_.CoffOffset()), kMachineX64);
  EXPECT_EQ(image_.Read<uint16_t>(image_.OptionalOffset()), kPe32PlusMagic);
}

TEST_F(ImageHeaders, IsRelocatable) {
  EXPECT_EQ(image_.Read<uint16_t>(image_.CoffOffset() + 18) & kFileRelocsStripped, 0);
  const auto [rva, size] = image_.Directory(kBaseRelocationDirectory);
  EXPECT_NE(rva, 0u);
  EXPECT_GT(size, 0u) << "a loader must be able to place the image anywhere";
}

TEST_F(ImageHeaders, HasNoImports) {
  const auto [rva, size] = image_.Directory(kImportDirectory);
  EXPECT_EQ(rva, 0u);
  EXPECT_EQ(size, 0u);
}

TEST_F(ImageHeaders, NoSectionIsWritableAndExecutable) {
  const auto sections = image_.Sections();
  ASSERT_FALSE(sections.empty());
  for (const Section &section : sections) {
    // Both bits must be set to match, so a section that is only writable or only executable
    // passes.
    const bool wx = (section.characteristics & (kSectionExecute | kSectionWrite)) ==
                    (kSectionExecute | kSectionWrite);
    EXPECT_FALSE(wx) << section.name << " is writable and executable";
  }
}

TEST_F(ImageHeaders, SectionsStartOnTheirOwnPages) {
  // SMM page protection maps code read-only and data non-executable page by page, so no
  // page may hold two sections; the file alignment may be small.
  EXPECT_EQ(image_.Read<uint32_t>(image_.OptionalOffset() + 32), 0x1000u);
  for (const Section &section : image_.Sections()) {
    EXPECT_EQ(section.virtual_address % 0x1000, 0u) << section.name;
  }
}

// What doc/image.md says of the headers, each checked here.

TEST_F(ImageHeaders, IsWithinItsSizeLimit) {
  if (KBOLT_EFI_SIZE_LIMIT == 0) {
    GTEST_SKIP() << "this image has no size limit";
  }
  EXPECT_LE(image_.Size(), size_t{KBOLT_EFI_SIZE_LIMIT})
      << KBOLT_EFI_IMAGE << " grew past its limit: scripts/stack-report shows where its bytes go";
}

TEST_F(ImageHeaders, HasNoDebugDirectory) {
  // Index 6 lies past a table of six entries, so Directory() then answers with zeros without
  // reading an entry.
  const auto [rva, size] = image_.Directory(kDebugDirectory);
  EXPECT_EQ(rva, 0u);
  EXPECT_EQ(size, 0u) << "a debug directory entry (from /Brepro?) costs the image bytes";
}

TEST_F(ImageHeaders, HeadersHoldNoStubProgramAndSixDirectories) {
  // cmake/trim-pe-headers: the PE headers follow the 64-byte DOS header, and the optional
  // header ends at the base relocation directory.
  EXPECT_EQ(image_.PeOffset(), 64u);
  EXPECT_EQ(image_.DirectoryCount(), 6u);
  EXPECT_EQ(image_.Read<uint16_t>(image_.CoffOffset() + 16), 112u + 8 * 6);
  // The headers' total size: 64 + 4 + 20 + 160 = 248 bytes, plus four 40-byte section headers
  // makes 408, rounded up to the file alignment of 32 gives 416.
  EXPECT_EQ(image_.Read<uint32_t>(image_.OptionalOffset() + 60), 416u);
}

TEST_F(ImageHeaders, TimestampIsFixed) {
  // Two builds of the same sources give the same bytes.
  EXPECT_EQ(image_.Read<uint32_t>(image_.CoffOffset() + 4), 0u);
}

TEST_F(ImageHeaders, FileAlignmentIs32) {
  EXPECT_EQ(image_.Read<uint32_t>(image_.OptionalOffset() + 36), 32u);
}

TEST_F(ImageHeaders, ModuleVariablesHaveNoFileBytes) {
  bool found = false;
  for (const Section &section : image_.Sections()) {
    if (section.name == ".data") {
      found = true;
      // A variable with a nonzero initial value would need bytes in the file and fail this.
      EXPECT_EQ(section.raw_size, 0u) << "the loader zero-fills the module variables";
      EXPECT_GT(section.virtual_size, 0u);
    }
  }
  EXPECT_TRUE(found) << "no .data section";
}

TEST_F(ImageHeaders, ConstantsStayInAReadOnlySectionOfTheirOwn) {
  bool found = false;
  for (const Section &section : image_.Sections()) {
    if (section.name == ".rdata") {
      found = true;
      // The mask leaves out other flags, such as the one for initialized data, and the comparison
      // demands read access alone.
      EXPECT_EQ(section.characteristics & (kSectionRead | kSectionWrite | kSectionExecute),
                kSectionRead);
    }
  }
  EXPECT_TRUE(found) << "no .rdata section: constants merged into code would be executable";
}

TEST_F(ImageHeaders, IsABootServiceDriver) {
  // SMM drivers are dispatched as boot-service drivers: loaded into boot-services memory
  // and relocated into SMRAM by the SMM core, never run as applications.
  EXPECT_EQ(image_.Read<uint16_t>(image_.OptionalOffset() + 68), kSubsystemEfiBootServiceDriver);
}

TEST_F(ImageHeaders, EntryPointIsTheImagesEntry) {
  const uint32_t entry = image_.Read<uint32_t>(image_.OptionalOffset() + 16);
  // The header holds the entry point relative to the image base, while the map gives full
  // addresses, so the base is added before comparing.
  const uint64_t base = image_.Read<uint64_t>(image_.OptionalOffset() + 24);
  std::ifstream map(KBOLT_EFI_MAP);
  ASSERT_TRUE(map) << "cannot read the link map " << KBOLT_EFI_MAP;
  // lld-link's map lists "section:offset  name  address  object" for each public symbol.
  std::string line;
  bool found = false;
  while (std::getline(map, line)) {
    std::istringstream fields(line);
    std::string where;
    std::string name;
    std::string address;
    // Titles, blank lines and other symbols are passed over here, so only the address of the
    // matching symbol reaches stoull, which throws on text that is not a number.
    if (!(fields >> where >> name >> address) || name != KBOLT_EFI_ENTRY) {
      continue;
    }
    const uint64_t value = std::stoull(address, nullptr, 16);
    EXPECT_EQ(value, base + entry)
        << KBOLT_EFI_ENTRY << " at " << address << ", entry point RVA " << std::hex << entry;
    found = true;
    break;
  }
  EXPECT_TRUE(found) << KBOLT_EFI_ENTRY << " is not in the link map";
}

}  // namespace
