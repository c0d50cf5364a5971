// The memory helpers the image uses as its memmove, and the pool release. The expected
// copies come from std::memmove, never from the helper under test.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "Platform/MemoryAllocation.h"
#include "Platform/MemoryLib.h"
#include "Platform/ServiceTables.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

// A copy of Length bytes from offset From to offset To of one 64-byte buffer: both
// directions, overlapping by every amount, and apart.
struct CopyCase {
  size_t From;
  size_t To;
  size_t Length;
};
void PrintTo(const CopyCase &Case, std::ostream *Stream) {
  *Stream << Case.From << " -> " << Case.To << " x" << Case.Length;
}

class CopyMemTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyMemTest, CopiesAsMemmoveDoes) {
  const CopyCase &Case = GetParam();
  uint8_t Bytes[64];
  std::iota(Bytes, Bytes + sizeof(Bytes), uint8_t{1});
  uint8_t Expected[64];
  std::memcpy(Expected, Bytes, sizeof(Bytes));
  std::memmove(Expected + Case.To, Expected + Case.From, Case.Length);
  EXPECT_EQ(CopyMem(Bytes + Case.To, Bytes + Case.From, Case.Length), Bytes + Case.To);
  EXPECT_EQ(std::memcmp(Bytes, Expected, sizeof(Bytes)), 0);
}

INSTANTIATE_TEST_SUITE_P(Ranges, CopyMemTest,
                         ::testing::Values(CopyCase{0, 32, 16}, CopyCase{32, 0, 16},
                                           CopyCase{0, 1, 31}, CopyCase{1, 0, 31},
                                           CopyCase{3, 10, 40}, CopyCase{10, 3, 40},
                                           CopyCase{0, 16, 32}, CopyCase{16, 0, 32},
                                           CopyCase{5, 5, 20}, CopyCase{7, 8, 0},
                                           CopyCase{0, 63, 1}, CopyCase{63, 0, 1}));

// GUIDs at every byte offset, as they lie in HOBs and packed records.
TEST(GuidTest, CompareAndCopyWorkAtEveryAlignment) {
  const EFI_GUID Guid = {
      0x01234567, 0x89AB, 0xCDEF, {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}};
  for (size_t Offset = 0; Offset < 8; Offset++) {
    SCOPED_TRACE(Offset);
    alignas(8) uint8_t Source[32] = {};
    alignas(8) uint8_t Target[40] = {};
    std::memcpy(Source + Offset, &Guid, sizeof(Guid));
    auto *Placed = reinterpret_cast<EFI_GUID *>(Source + Offset);
    auto *Copied = reinterpret_cast<EFI_GUID *>(Target + 7 - Offset);
    EXPECT_TRUE(CompareGuid(Placed, &Guid));
    EXPECT_EQ(CopyGuid(Copied, Placed), Copied);
    EXPECT_EQ(std::memcmp(Target + 7 - Offset, &Guid, sizeof(Guid)), 0);
    // Every byte counts, in either half.
    for (size_t Byte = 0; Byte < sizeof(Guid); Byte++) {
      Source[Offset + Byte] ^= 0x01;
      EXPECT_FALSE(CompareGuid(Placed, &Guid)) << "byte " << Byte;
      EXPECT_FALSE(CompareGuid(&Guid, Placed)) << "byte " << Byte;
      Source[Offset + Byte] ^= 0x01;
    }
  }
}

// Where a released block goes. Every block the driver releases came from the SMM pool: one
// that lies outside the listed SMRAM ranges is kept, never handed to the boot-services pool
// (a callout after start-up) nor to the SMM pool (which would take in memory outside SMRAM).
struct ReleaseCase {
  const char *Name;
  enum { Inside, Outside, NoList } Where;
  bool SmmServices;
  EFI_STATUS Result;
};
void PrintTo(const ReleaseCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class PoolReleaseTest : public ControllerTest, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  void TearDown() override {
    mSmramRanges = nullptr;
    mSmramRangeCount = 0;
    ControllerTest::TearDown();
  }
};

TEST_P(PoolReleaseTest, GoesToTheSmmPoolOrNowhere) {
  const ReleaseCase &Case = GetParam();
  VOID *Block = AllocatePool(16);
  ASSERT_NE(Block, nullptr);
  static uint8_t Elsewhere[64];
  EFI_SMRAM_DESCRIPTOR Range{};
  Range.CpuStart = reinterpret_cast<UINT64>(Case.Where == ReleaseCase::Inside ? Block : Elsewhere);
  Range.PhysicalSize = 16;
  if (Case.Where != ReleaseCase::NoList) {
    mSmramRanges = &Range;
    mSmramRangeCount = 1;
  }
  if (!Case.SmmServices) {
    gSmst = nullptr;
  }
  EXPECT_EQ(ReleasePool(Block), Case.Result);
  EXPECT_EQ(Boot.FreeCalls, 0u);
  EXPECT_EQ(Smst.Blocks.size(), Case.Result == EFI_SUCCESS ? 0u : 1u);
}

TEST_F(ControllerTest, FreePoolReportsABlockOutsideSmram) {
  VOID *Block = AllocatePool(16);
  static uint8_t Elsewhere[64];
  EFI_SMRAM_DESCRIPTOR Range{};
  Range.CpuStart = reinterpret_cast<UINT64>(Elsewhere);
  Range.PhysicalSize = sizeof(Elsewhere);
  mSmramRanges = &Range;
  mSmramRangeCount = 1;
  FreePool(Block);
  mSmramRanges = nullptr;
  mSmramRangeCount = 0;
  EXPECT_EQ(Boot.FreeCalls, 0u);
  EXPECT_NE(std::find(Smst.Blocks.begin(), Smst.Blocks.end(), Block), Smst.Blocks.end());
  // The report's own record, from the fake pool outside the range, is kept the same way.
  ASSERT_FALSE(Smst.Assertions.empty());
  EXPECT_EQ(Smst.Assertions[0], "!EFI_ERROR (Status)");
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PoolReleaseTest,
    ::testing::Values(
        ReleaseCase{"InSmram", ReleaseCase::Inside, true, EFI_SUCCESS},
        ReleaseCase{"OutsideSmram", ReleaseCase::Outside, true, EFI_INVALID_PARAMETER},
        ReleaseCase{"NoRangeList", ReleaseCase::NoList, true, EFI_SUCCESS},
        ReleaseCase{"NoSmmServices", ReleaseCase::NoList, false, EFI_INVALID_PARAMETER}),
    [](const auto &Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace kbolt::test
