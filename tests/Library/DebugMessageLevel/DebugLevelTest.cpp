// The debug level: presets, category switches, "EFIDebug" bits, the HOB, and settling.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "KestrelBoltSettings.h"
#include "Library/DebugMessageLevel/DebugLevelState.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Platform/ServiceTables.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

// Starts from an all-zero structure and copies in at most its own size, so a short list reads as
// zeros beyond its end and a longer one is cut off.
DEBUG_MESSAGE_CONFIG ConfigFrom(const std::vector<UINT8> &Bytes) {
  DEBUG_MESSAGE_CONFIG Config = {};
  std::memcpy(&Config, Bytes.data(), std::min(Bytes.size(), sizeof(Config)));
  return Config;
}

struct PresetCase {
  UINT8 Preset;
  UINT32 Level;
};

// Plain parameterised suite without the firmware fixture: MapDebugMessageConfig is called on a
// structure in memory, so no variable or service takes part.
class DebugLevelPreset : public ::testing::TestWithParam<PresetCase> {};

TEST_P(DebugLevelPreset, MapsSelectorToLevel) {
  // Bytes 1-3 and 22-23 are not read; category switches count only with the custom flag.
  std::vector<UINT8> Bytes(24, 0xFF);
  // The selector is overwritten after the 0xFF fill, so every other byte except byte 4 stays set
  // and would show up in the level if it were wrongly read.
  Bytes[0] = GetParam().Preset;
  // Byte 4 is the custom flag. If it stayed at 0xFF, the category switches would decide the level
  // and the selector would be ignored.
  Bytes[4] = 0;
  const DEBUG_MESSAGE_CONFIG Config = ConfigFrom(Bytes);
  EXPECT_EQ(MapDebugMessageConfig(&Config), GetParam().Level);
}

// Selectors 0 and 255 both give the default level, while 5, 7 and 254 stand for selectors without
// a preset and give 0. Preset 4 is every bit except 0x30.
INSTANTIATE_TEST_SUITE_P(Presets, DebugLevelPreset,
                         ::testing::Values(PresetCase{0, 0x8080004F}, PresetCase{1, 0x00000040},
                                           PresetCase{2, 0x80000000}, PresetCase{3, 0x00000002},
                                           PresetCase{4, 0xFFFFFFCF}, PresetCase{5, 0},
                                           PresetCase{7, 0}, PresetCase{254, 0},
                                           PresetCase{255, 0x8080004F}));

// Bits[Index] belongs to configuration byte 5 + Index, so the order of the array is the layout
// being checked: the first entry is byte 5 and the seventeenth, 0x80000000, is byte 21.
TEST(DebugLevelCategories, EachSwitchSetsItsOwnBit) {
  const UINT32 Bits[] = {0x00000001, 0x00000002, 0x00000004, 0x00000008, 0x00000040, 0x00000080,
                         0x00000100, 0x00000400, 0x00001000, 0x00004000, 0x00010000, 0x00020000,
                         0x00080000, 0x00100000, 0x00200000, 0x00400000, 0x80000000};
  UINT32 All = 0;
  for (size_t Index = 0; Index < std::size(Bits); Index++) {
    std::vector<UINT8> Bytes(24, 0);
    Bytes[0] = 2;  // ignored under the custom flag
    // Custom() below sets this flag to 1; with 0x80 here, both values have to turn the category
    // switches on.
    Bytes[4] = 0x80;
    // The switches get the values 1 to 17 rather than a fixed 1, so a switch counts as on for
    // different nonzero values and its value does not leak into the level.
    Bytes[5 + Index] = static_cast<UINT8>(Index + 1);
    const DEBUG_MESSAGE_CONFIG Config = ConfigFrom(Bytes);
    EXPECT_EQ(MapDebugMessageConfig(&Config), Bits[Index]) << "byte " << 5 + Index;
    All |= Bits[Index];
  }
  // With every switch on, the level must be exactly the union of the listed bits, 0x807B55CF. The
  // 0xFF in the selector and in bytes 22-23 must add nothing.
  std::vector<UINT8> Bytes(24, 0xFF);
  const DEBUG_MESSAGE_CONFIG Everything = ConfigFrom(Bytes);
  EXPECT_EQ(MapDebugMessageConfig(&Everything), All);
  // Bits 23 to 30 come from "EFIDebug" alone under a custom configuration. A new category bit
  // placed there could no longer be told apart from a bit of that variable.
  EXPECT_EQ(All & 0x7F800000u, 0u) << "the range left to \"EFIDebug\"";
}

// --- reading the variables

struct VariableCase {
  const char *Name;
  std::vector<UINT8> Config;    // "DebugMessageConfig"; empty for none
  std::vector<UINT8> EfiDebug;  // "EFIDebug"; empty for none
  UINT32 Level;
  // Expected state of mDebugLevelFixed: true once a configuration has been accepted, after which
  // the variables are not read again.
  bool Settled;
};

// Joins the firmware fixture with the parameter interface, so each case starts with its own
// fixture object and stores only the variables it names.
class DebugLevelFromVariables : public DiagnosticsTest,
                                public ::testing::WithParamInterface<VariableCase> {};

TEST_P(DebugLevelFromVariables, CombinesConfigAndEfiDebug) {
  const VariableCase &Case = GetParam();
  // An empty list means the variable is absent, not that it is stored with no data.
  if (!Case.Config.empty()) {
    Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, Case.Config);
  }
  if (!Case.EfiDebug.empty()) {
    Firmware->SetVariable(u"EFIDebug", gEfiDebugVariableGuid, Case.EfiDebug);
  }

  EXPECT_EQ(GetDebugMessageLevel(), Case.Level);
  // The answer is also kept in mDebugLevel, even when the level is not settled.
  EXPECT_EQ(mDebugLevel, Case.Level);
  EXPECT_EQ(mDebugLevelFixed, Case.Settled ? TRUE : FALSE);
  // Both variables went through the SMM service; nothing reported on the way.
  EXPECT_EQ(Firmware->SmmGetVariableCalls, 2);
  // The runtime services are only the fallback, so they must stay untouched while the SMM variable
  // service answers.
  EXPECT_EQ(Firmware->RuntimeGetVariableCalls, 0);
  EXPECT_TRUE(Firmware->Reports.empty());
}

// Builds a configuration with the custom flag on and at most one switch. Zero means no switch, so
// byte 0 cannot be picked, and OnlyByte must stay below 24 because the index is not checked.
std::vector<UINT8> Custom(size_t OnlyByte) {
  std::vector<UINT8> Bytes(24, 0);
  Bytes[4] = 1;
  if (OnlyByte != 0) {
    Bytes[OnlyByte] = 1;
  }
  return Bytes;
}

// "EFIDebug" is read as a little-endian dword, masked with 0x7F800000 and ORed into the base
// level: {0, 0, 0x80, 0} is 0x00800000, which turns 0x80000000 into 0x80800000, while {0xFF, 0xFF,
// 0x7F, 0x80} is 0x807FFFFF and adds nothing. A configuration of 25 bytes or an "EFIDebug" of 9 is
// ignored as if absent. Only an accepted configuration settles the level; "EFIDebug" alone never
// does.
INSTANTIATE_TEST_SUITE_P(
    Variables, DebugLevelFromVariables,
    ::testing::Values(
        VariableCase{"Neither", {}, {}, 0x8080004F, false},
        VariableCase{
            "EfiDebugAllOnes", {}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0xFF80004F, false},
        VariableCase{"PresetTwoWithEfiDebug", {2, 0, 0, 0, 0}, {0, 0, 0x80, 0}, 0x80800000, true},
        VariableCase{"CustomAllOff", Custom(0), {}, 0, true},
        VariableCase{"CustomOnlyByte21", Custom(21), {}, 0x80000000, true},
        VariableCase{"PresetDefaultAlias", {255}, {}, 0x8080004F, true},
        VariableCase{"PresetSeven", {7}, {}, 0, true},
        VariableCase{"ShortConfigReadsZerosBeyond", {3}, {}, 0x00000002, true},
        VariableCase{"OversizedConfig", std::vector<UINT8>(25, 0), {}, 0x8080004F, false},
        VariableCase{"FourByteEfiDebug", {}, {0x00, 0x00, 0x00, 0x40}, 0xC080004F, false},
        VariableCase{"EfiDebugOnlyItsRangeAndFirstDword",
                     {2},
                     {0xFF, 0xFF, 0x7F, 0x80, 0xFF, 0xFF, 0xFF, 0xFF},
                     0x80000000,
                     true},
        VariableCase{"OversizedEfiDebug", {1}, std::vector<UINT8>(9, 0xFF), 0x00000040, true}),
    [](const ::testing::TestParamInfo<VariableCase> &Info) { return Info.param.Name; });

TEST_F(DiagnosticsTest, UnsettledLevelIsReadAgainUntilTheConfigAppears) {
  EXPECT_EQ(GetDebugMessageLevel(), 0x8080004Fu);
  // These bytes form 0x01000000, which lies in the "EFIDebug" range, so 0x8080004F becomes
  // 0x8180004F.
  Firmware->SetVariable(u"EFIDebug", gEfiDebugVariableGuid, {0, 0, 0, 0x01});
  EXPECT_EQ(GetDebugMessageLevel(), 0x8180004Fu);
  // "EFIDebug" bits are taken afresh each time, not kept.
  Firmware->RemoveVariable(u"EFIDebug", gEfiDebugVariableGuid);
  EXPECT_EQ(GetDebugMessageLevel(), 0x8080004Fu);
  // Three queries so far, each looking up the service once per variable. The count shows that an
  // unsettled level is not answered from a cache.
  EXPECT_EQ(Firmware->SmmVariableLookups, 6);
  EXPECT_FALSE(mDebugLevelFixed);

  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {3});
  EXPECT_EQ(GetDebugMessageLevel(), 0x00000002u);
  EXPECT_TRUE(mDebugLevelFixed);
}

TEST_F(DiagnosticsTest, SettledLevelIgnoresLaterVariableChanges) {
  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {1});
  EXPECT_EQ(GetDebugMessageLevel(), 0x00000040u);
  // Taken after the settling query, so the comparison at the end covers only the later calls and
  // does not depend on how many lookups settling took.
  const int Lookups = Firmware->SmmVariableLookups;

  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {2});
  Firmware->SetVariable(u"EFIDebug", gEfiDebugVariableGuid, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(GetDebugMessageLevel(), 0x00000040u);
  // The start-up step must respect a settled level too: it succeeds without going back to the
  // default or looking anything up.
  EXPECT_EQ(InitDebugMessageLevel(), EFI_SUCCESS);
  EXPECT_EQ(mDebugLevel, 0x00000040u);
  EXPECT_EQ(Firmware->SmmVariableLookups, Lookups);
}

TEST_F(DiagnosticsTest, VariablesAreReadThroughRuntimeServicesWithoutTheSmmService) {
  // With the SMM variable service gone, both reads have to fall back to gRT. The level and its
  // settling must come out as they would through SMM.
  Firmware->Knobs.SmmVariable = false;
  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {2});
  Firmware->SetVariable(u"EFIDebug", gEfiDebugVariableGuid, {0, 0, 0x80, 0});

  EXPECT_EQ(GetDebugMessageLevel(), 0x80800000u);
  EXPECT_TRUE(mDebugLevelFixed);
  EXPECT_EQ(Firmware->RuntimeGetVariableCalls, 2);
  EXPECT_EQ(Firmware->SmmGetVariableCalls, 0);
}

TEST_F(DiagnosticsTest, NoVariableServiceLeavesTheLevelAsItWas) {
  Firmware->Knobs.SmmVariable = false;
  gRT = nullptr;
  // An arbitrary value that no preset yields, so an untouched level can be told from one that was
  // reset to the default.
  mDebugLevel = 0x1234;

  UINT32 Base = 0;
  // The read fails but still fills its output with the default. The caller must therefore go by
  // the status, or a missing service would overwrite the current level.
  EXPECT_EQ(ReadDebugMessageConfig(&Base), EFI_NOT_FOUND);
  EXPECT_EQ(Base, DEFAULT_DEBUG_LEVEL);
  EXPECT_EQ(GetDebugMessageLevel(), 0x1234u);
  EXPECT_FALSE(mDebugLevelFixed);

  // A runtime table that exists but has no GetVariable entry must be treated like a missing table
  // instead of being called through.
  Firmware->Runtime.GetVariable = nullptr;
  gRT = &Firmware->Runtime;
  EXPECT_EQ(GetDebugMessageLevel(), 0x1234u);
}

// A lookup that claims success without an instance has read no variable: the level stays
// unsettled, and once the store can be reached its configuration is taken.
TEST_F(DiagnosticsTest, ALookupAnsweringSuccessWithoutAnInstanceSettlesNothing) {
  Firmware->Knobs.SmmVariableLookupAnswersNull = true;
  // Without the runtime services there is no fallback, so the null instance is the only answer the
  // lookup gets.
  gRT = nullptr;
  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {2});
  mDebugLevel = DEFAULT_DEBUG_LEVEL;
  EXPECT_EQ(GetDebugMessageLevel(), DEFAULT_DEBUG_LEVEL);
  EXPECT_FALSE(mDebugLevelFixed);

  Firmware->Knobs.SmmVariableLookupAnswersNull = false;
  EXPECT_EQ(GetDebugMessageLevel(), 0x80000000u);
  EXPECT_TRUE(mDebugLevelFixed);
}

TEST_F(DiagnosticsTest, QueryDuringALookupAnswersWithTheLevelAsItStands) {
  // Whatever reports from inside a lookup asks for the level again; that must not recurse.
  std::vector<UINT32> Nested;
  // The hook runs inside each variable read, so the nested query arrives while the outer one is
  // still in progress.
  Firmware->DuringGetVariable = [&Nested] { Nested.push_back(GetDebugMessageLevel()); };
  mDebugLevel = 0x1234;

  EXPECT_EQ(GetDebugMessageLevel(), DEFAULT_DEBUG_LEVEL);
  // Both nested answers are the old 0x1234, the second one as well: the new level is stored only
  // after both variables have been read.
  EXPECT_EQ(Nested, (std::vector<UINT32>{0x1234, 0x1234}));
  // Two reads belong to the outer query, so the nested queries read nothing themselves.
  EXPECT_EQ(Firmware->SmmGetVariableCalls, 2);
}

// With neither variable service available, the start-up step still succeeds and stores the
// default, but leaves it unsettled so that a later query can take a configuration.
TEST_F(DiagnosticsTest, StartUpStepPutsTheDefaultInPlace) {
  Firmware->Knobs.SmmVariable = false;
  gRT = nullptr;

  EXPECT_EQ(InitDebugMessageLevel(), EFI_SUCCESS);
  EXPECT_EQ(mDebugLevel, DEFAULT_DEBUG_LEVEL);
  EXPECT_FALSE(mDebugLevelFixed);
}

// --- before the SMM services are known

struct HobCase {
  const char *Name;
  std::vector<std::pair<UINT16, UINT32>> Hobs;  // length, level
  UINT32 Level;
  // Whether the HOB's level is final; a HOB that is passed over leaves mDebugLevelFixed at FALSE.
  bool Settled;
};

class DebugLevelFromHob : public DiagnosticsTest, public ::testing::WithParamInterface<HobCase> {};

TEST_P(DebugLevelFromHob, TakesTheFirstHobOnlyWhenItHasTheRightLength) {
  for (const auto &[Length, Level] : GetParam().Hobs) {
    Firmware->AddGuidHob(gDebugMessageConfigGuid, Length, Level);
  }
  Firmware->InstallHobList();
  // A decoy: preset 3 would give 0x00000002, which no case expects, so reading the variable
  // instead of the HOB would show.
  Firmware->SetVariable(u"DebugMessageConfig", gDebugMessageConfigGuid, {3});
  // Puts the library in the state before the SMM services are known, in which the level comes from
  // the HOB list.
  Firmware->DetachSmst();

  EXPECT_EQ(GetDebugMessageLevel(), GetParam().Level);
  EXPECT_EQ(mDebugLevelFixed, GetParam().Settled ? TRUE : FALSE);
  EXPECT_EQ(Firmware->RuntimeGetVariableCalls, 0);
}

// Only length 32 is accepted: an 8-byte HOB header, a 16-byte GUID and a 4-byte level make 28,
// rounded up to a multiple of 8. The search stops at the first HOB with the right GUID, so {40,
// 32} yields 0 although the second one would fit.
INSTANTIATE_TEST_SUITE_P(
    Hobs, DebugLevelFromHob,
    ::testing::Values(HobCase{"Length32", {{32, 0x12345678}}, 0x12345678, true},
                      HobCase{"Length40", {{40, 0x12345678}}, 0, false},
                      HobCase{"Length24", {{24, 0x12345678}}, 0, false},
                      HobCase{"OnlyTheFirstCounts", {{40, 0x1111}, {32, 0x2222}}, 0, false},
                      HobCase{"None", {}, 0, false}),
    [](const ::testing::TestParamInfo<HobCase> &Info) { return Info.param.Name; });

TEST_F(DiagnosticsTest, HobSkipsOtherGuidsBeforeIt) {
  // The same valid length under another GUID, so only the GUID comparison can rule this HOB out.
  Firmware->AddGuidHob(gEfiDebugVariableGuid, 32, 0x1111);
  Firmware->AddGuidHob(gDebugMessageConfigGuid, 32, 0x2222);
  Firmware->InstallHobList();
  Firmware->DetachSmst();

  EXPECT_EQ(GetDebugMessageLevel(), 0x2222u);
}

TEST_F(DiagnosticsTest, MissingHobListEndsCleanlyWithoutTheSmmServices) {
  // No HOB list anywhere: the list lookup's own status check asks for the level again.
  Firmware->DetachSmst();
  EXPECT_EQ(GetDebugMessageLevel(), 0u);
  EXPECT_FALSE(mDebugLevelFixed);

  // Unlike the plain query, which left the level at 0, the start-up step stores the default even
  // with no source to read.
  EXPECT_EQ(InitDebugMessageLevel(), EFI_SUCCESS);
  EXPECT_EQ(mDebugLevel, DEFAULT_DEBUG_LEVEL);
  // Losing the system table as well must not disturb the level that is already in place.
  gST = nullptr;
  EXPECT_EQ(GetDebugMessageLevel(), DEFAULT_DEBUG_LEVEL);
  EXPECT_TRUE(Firmware->Reports.empty());
}

}  // namespace
}  // namespace kbolt::diagnostics_test
