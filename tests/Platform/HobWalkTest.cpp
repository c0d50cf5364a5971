// The walk for the first GUID HOB of a name stops at the end HOB, at a HOB of length 0 or
// shorter than a header, at one whose length is not a multiple of 8, and at one that
// reaches past the end of the list.
#include <cstring>

#include "Guid/DebugMessageConfig.h"
#include "Platform/HobLib.h"
#include "Platform/HobListState.h"
#include "Smbus/Smm/SmbusImageEntry.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

// Runs the driver's GUID HOB lookup over lists put together by HobListBuilder inside a simulated
// firmware. Each test fills or omits the list, calls PrepareDriver and then the Init functions,
// and only after that looks a HOB up. The parameterised cases bend one length, type or list end at
// a time and tell from the first data byte which HOB came back. The remaining tests cover the
// mHobList pointer, two typed HOBs of the builder and a firmware without a list.
constexpr EFI_GUID kWanted = {
    0x1f2e3d4c, 0x5b6a, 0x4978, {0x86, 0x95, 0xa4, 0xb3, 0xc2, 0xd1, 0xe0, 0xff}};
constexpr EFI_GUID kOther = {
    0x0a0b0c0d, 0x1e1f, 0x4a4b, {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97}};

// The first bytes, 1 here and 9 in kSecond, tell which HOB was found, and neither is 0, which
// stands for none. Eight data bytes make a GUID HOB of 8 + 16 + 8 = 32 bytes, already a multiple
// of 8.
const std::vector<std::uint8_t> kFirst = {1, 2, 3, 4, 5, 6, 7, 8};
const std::vector<std::uint8_t> kSecond = {9, 9, 9, 9, 9, 9, 9, 9};
// A list of the hand-off HOB, one GUID HOB holding kFirst and the end HOB.
constexpr std::int64_t kOneHobListBytes = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) +
                                          sizeof(EFI_HOB_GUID_TYPE) + 8 +
                                          sizeof(EFI_HOB_GENERIC_HEADER);

struct WalkCase {
  const char *name;
  void (*build)(HobListBuilder &hobs);
  // First data byte of the HOB found, or 0 for none.
  std::uint8_t found;
};

class HobWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(HobWalkTest, FindsTheFirstHobOfTheNameOrStops) {
  Firmware fw;
  // The list is complete before PrepareDriver runs; nothing is added to it later.
  GetParam().build(fw.hobs());
  fw.PrepareDriver();
  InitBootServiceTables(fw.image_handle(), fw.system_table());

  // No InitHobListPointer call comes first, unlike in the single-HOB tests below, so the lookup
  // has to work without it.
  VOID *hob = GetFirstGuidHob(&kWanted);
  if (GetParam().found == 0) {
    EXPECT_EQ(hob, nullptr);
  } else {
    // Asserted, since the next line reads through the pointer.
    ASSERT_NE(hob, nullptr);
    EXPECT_EQ(*static_cast<std::uint8_t *>(GetGuidHobData(hob)), GetParam().found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, HobWalkTest,
    ::testing::Values(WalkCase{"AfterOtherHobs",
                               [](HobListBuilder &h) {
                                 // 8 + 40 = 48 bytes of another type, which the walk has to step
                                 // over by the length in its header.
                                 h.AddHob(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR,
                                          std::vector<std::uint8_t>(40, 0));
                                 h.AddGuidHob(kOther, kSecond);
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               1},
                      WalkCase{"FirstOfTwo",
                               [](HobListBuilder &h) {
                                 h.AddGuidHob(kWanted, kFirst);
                                 h.AddGuidHob(kWanted, kSecond);
                               },
                               1},
                      WalkCase{"NameOnAnotherHobType",
                               [](HobListBuilder &h) {
                                 // The name sits right after the 8-byte header, just where a GUID
                                 // HOB has it, so only the type tells them apart. The body is zero
                                 // after the name, so a false match would give 0 and not the
                                 // expected 9.
                                 std::vector<std::uint8_t> body(24, 0);
                                 std::memcpy(body.data(), &kWanted, sizeof(kWanted));
                                 h.AddHob(EFI_HOB_TYPE_MEMORY_ALLOCATION, body);
                                 h.AddGuidHob(kWanted, kSecond);
                               },
                               9},
                      WalkCase{"Absent", [](HobListBuilder &h) { h.AddGuidHob(kOther, kFirst); },
                               0},
                      WalkCase{"ZeroLengthHobBefore",
                               [](HobListBuilder &h) {
                                 // The third argument replaces the length in the HOB header. A
                                 // length of 0 would leave the walk on the same HOB for ever, so
                                 // it has to end there and the wanted HOB behind it stays unfound.
                                 h.AddGuidHob(kOther, kSecond, 0);
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               0},
                      WalkCase{"HobShorterThanItsHeaderBefore",
                               [](HobListBuilder &h) {
                                 // 4 is less than the 8-byte generic header, and stepping by it
                                 // would land inside this HOB.
                                 h.AddGuidHob(kOther, kSecond, 4);
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               0},
                      WalkCase{"HobReachingPastTheListBefore",
                               [](HobListBuilder &h) {
                                 // The largest multiple of 8 that the 16-bit length can hold, so
                                 // the alignment check passes and only the end of the list can
                                 // stop the walk.
                                 h.AddGuidHob(kOther, kSecond, 0xFFF8);
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               0},
                      // Found, it would hand out a HOB whose successor is off the 8-byte grid.
                      WalkCase{"WantedHobLengthNotAMultipleOfEight",
                               [](HobListBuilder &h) { h.AddGuidHob(kWanted, kFirst, 28); }, 0},
                      WalkCase{"WantedHobReachesPastTheList",
                               [](HobListBuilder &h) { h.AddGuidHob(kWanted, kFirst, 0x1000); }, 0},
                      WalkCase{"EndHobBefore",
                               [](HobListBuilder &h) {
                                 // The builder adds its own end HOB last, so this one comes early
                                 // and the wanted HOB lies behind it, out of reach.
                                 h.AddHob(EFI_HOB_TYPE_END_OF_HOB_LIST, {});
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               0},
                      WalkCase{"ListEndsBeforeIt",
                               [](HobListBuilder &h) {
                                 h.AddGuidHob(kWanted, kFirst);
                                 // The hand-off HOB says the list ends inside the wanted HOB.
                                 h.SetEndAdjustment(-24);
                               },
                               0},
                      // Its name would be read past its end, from the bytes after it.
                      WalkCase{"GuidHobShorterThanItsName",
                               [](HobListBuilder &h) { h.AddGuidHob(kWanted, kFirst, 16); }, 0},
                      // A hand-off HOB whose list ends where it starts bounds nothing.
                      WalkCase{"HandoffClaimsAnEmptyList",
                               [](HobListBuilder &h) {
                                 h.AddGuidHob(kWanted, kFirst);
                                 // Takes back the whole list, 56 + 24 + 8 + 8 = 96 bytes, so the
                                 // end equals the start. The walk must then ignore that bound and
                                 // still find the HOB.
                                 h.SetEndAdjustment(-kOneHobListBytes);
                               },
                               1},
                      WalkCase{"NoHandoffHob",
                               [](HobListBuilder &h) {
                                 // With no hand-off HOB there is no stated end, so the walk has
                                 // only the HOB lengths and the end HOB to go by.
                                 h.OmitHandoff();
                                 h.AddGuidHob(kWanted, kFirst);
                               },
                               1}),
    [](const ::testing::TestParamInfo<WalkCase> &info) { return info.param.name; });

TEST(HobList, IsFetchedOnceFromTheConfigurationTable) {
  Firmware fw;
  fw.hobs().AddGuidHob(kWanted, kFirst);
  fw.PrepareDriver();
  InitBootServiceTables(fw.image_handle(), fw.system_table());
  InitHobListPointer(fw.image_handle(), fw.system_table());
  EXPECT_EQ(mHobList, fw.hobs().list());
}

// The typed HOBs of the builder land where the driver reads them.
TEST(HobList, TopologyHobHoldsTheTableTheDriverReads) {
  // One table of exact size, one with room to spare, and one cut to 10 bytes, which still holds
  // the revision and Present but not Segment.
  const struct {
    std::size_t data_size;
    bool whole_table;
  } cases[] = {{sizeof(CHIPSET_TOPOLOGY_INFO), true}, {200, true}, {10, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.data_size);
    Firmware fw;
    ChipsetTopologyHob topology;
    topology.revision = 7;
    topology.present = {1, 0, 1, 0};
    topology.segment = {0, 1, 2, 3};
    topology.bus = {0, 0x40, 0x80, 0xC0};
    topology.data_size = c.data_size;
    fw.hobs().AddChipsetTopology(topology);
    fw.PrepareDriver();
    InitBootServiceTables(fw.image_handle(), fw.system_table());
    InitHobListPointer(fw.image_handle(), fw.system_table());
    VOID *hob = GetFirstGuidHob(&gChipsetTopologyHobGuid);
    ASSERT_NE(hob, nullptr);
    // Data is padded to a multiple of 8: 10 bytes become 16, for a HOB of 24 + 16 = 40, while 200
    // stays 200, for 224.
    EXPECT_EQ(GetHobLength(hob), sizeof(EFI_HOB_GUID_TYPE) + (c.data_size + 7) / 8 * 8);
    const auto *data = static_cast<const std::uint8_t *>(GetGuidHobData(hob));
    EXPECT_EQ(data[0], 7);
    // Read by byte offset and not through the struct, because the 10-byte case does not hold a
    // whole one. Index 2 is the second 1 in {1, 0, 1, 0}.
    EXPECT_EQ(data[OFFSET_OF(CHIPSET_TOPOLOGY_INFO, Present) + 2], 1);
    // In the cut table this entry was never copied, so the expected value is 0.
    EXPECT_EQ(data[OFFSET_OF(CHIPSET_TOPOLOGY_INFO, Segment) + 1], c.whole_table ? 1 : 0);
    if (c.whole_table) {
      const auto *info = reinterpret_cast<const CHIPSET_TOPOLOGY_INFO *>(data);
      EXPECT_EQ(info->Segment[3], 3);
      EXPECT_EQ(info->Bus[1], 0x40);
      EXPECT_EQ(info->Bus[3], 0xC0);
    }
  }
}

TEST(HobList, DebugLevelHobHasTheHobLengthAsked) {
  // Header, name and a 4-byte level need 28 bytes, so 32 is the natural length and 40 leaves
  // slack. A length of 24 covers the header and name alone; the HOB is still found and the level
  // still follows the name.
  for (const std::uint16_t hob_length : {std::uint16_t{32}, std::uint16_t{40}, std::uint16_t{24}}) {
    SCOPED_TRACE(hob_length);
    Firmware fw;
    fw.hobs().AddDebugLevel(0x8040A0F1u, hob_length);
    fw.PrepareDriver();
    InitBootServiceTables(fw.image_handle(), fw.system_table());
    InitHobListPointer(fw.image_handle(), fw.system_table());
    VOID *hob = GetFirstGuidHob(&gDebugMessageConfigGuid);
    ASSERT_NE(hob, nullptr);
    EXPECT_EQ(GetHobLength(hob), hob_length);
    std::uint32_t level = 0;
    std::memcpy(&level, GetGuidHobData(hob), sizeof(level));
    EXPECT_EQ(level, 0x8040A0F1u);
  }
}

// "None" is an answer too: a missing list is looked up and reported once, however many
// lookups follow.
TEST(HobList, AMissingListIsFetchedAndReportedOnce) {
  FirmwareOptions options;
  options.hob_list = false;
  Firmware fw(options);
  fw.PrepareDriver();
  InitBootServiceTables(fw.image_handle(), fw.system_table());
  InitSmmServiceTable(fw.image_handle(), fw.system_table());
  InitSmramRangeList(fw.image_handle(), fw.system_table());
  // Start-up may already have reported assertions, so they are counted here and the loop below
  // collects only those the lookups cause.
  const std::size_t before = fw.listener().OfKind(StatusCodeKind::kAssert).size();
  for (int lookup = 0; lookup < 3; lookup++) {
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
  }
  std::vector<std::string> reports;
  const auto asserts = fw.listener().OfKind(StatusCodeKind::kAssert);
  for (std::size_t i = before; i < asserts.size(); i++) {
    reports.push_back(asserts[i].expression);
  }
  // One failed fetch gives two reports, the status and then the null pointer. Fetching again on
  // each of the three lookups would give six.
  EXPECT_EQ(reports, (std::vector<std::string>{"!EFI_ERROR (Status)", "mHobList != ((void *) 0)"}));
}

}  // namespace
}  // namespace kbolt::fw::testing
