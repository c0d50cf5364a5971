// Finding the SMBus function of a chipset instance and reaching its registers.
#include <cstring>

#include "Guid/ChipsetTopology.h"
#include "Guid/HobList.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"
#include "Smbus/Controller/SmbusPrepare.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

// Text of the failed assertion as the fake SMM services record it. The tests compare it as a whole
// string, so rewording the driver's assertion breaks them even if its behaviour stays the same.
constexpr const char *UNREACHABLE = "((BOOLEAN)(0==1))";

using RegisterAccessTest = ControllerTest;

// One instance lookup: whether a topology table is published first, which instance is asked for,
// and the address and segment the provider must then be handed.
struct LocationCase {
  const char *Name;
  bool Topology;
  UINT8 Index;
  uint32_t ConfigurationAddress;
  uint32_t Segment;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failing row would be shown as raw bytes.
void PrintTo(const LocationCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class ConfigAddressTest : public ControllerTest,
                          public ::testing::WithParamInterface<LocationCase> {};

// Instance 0 has its fixed place even when the table's entry 0 names another one.
TEST_P(ConfigAddressTest, AsksTheProviderForRegisterZeroOfDevice31Function4) {
  const LocationCase &Case = GetParam();
  if (Case.Topology) {
    // The lists hold present flags, segments and buses, indexed by instance. Entry 0 names segment
    // 1, bus 0x80, which instance 0 must ignore; entry 3 names segment 2, bus 0xFF.
    PublishTopology(1, {1, 1, 0, 1}, {1, 1, 0, 2}, {0x80, 0x80, 0, 0xFF});
    ASSERT_EQ(LoadChipsetTopology(), EFI_SUCCESS);
  }
  // The address packs bus << 20, device << 15 and function << 12. For instance 1 that is
  // 0x08000000 + 0xF8000 + 0x4000 = 0x080FC000. The segment travels apart from it, and the fake
  // provider turns it into a stride of its own.
  EXPECT_EQ(GetSmbusConfigAddress(Case.Index),
            FAKE_ECAM_BASE + Case.Segment * FAKE_ECAM_SEGMENT_STRIDE + Case.ConfigurationAddress);
  // This is an ASSERT because Records[0] is read next, which would be out of bounds if the
  // provider had not been asked.
  ASSERT_EQ(RegisterAccess.Records.size(), 1u);
  const REGISTER_ADDRESS_RECORD &Record = RegisterAccess.Records[0];
  EXPECT_EQ(Record.ConfigurationAddress, Case.ConfigurationAddress);
  EXPECT_EQ(Record.Segment, Case.Segment);
  EXPECT_EQ(Record.Attribute, 0x00000200u);
  EXPECT_EQ(Record.Reserved, 0u);
  EXPECT_TRUE(Smst.Assertions.empty());
}

// The Name strings become part of the test names, so within a suite they must be unique and use
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Instances, ConfigAddressTest,
    ::testing::Values(LocationCase{"Instance0WithoutTopology", false, 0, 0x000FC000, 0},
                      LocationCase{"Instance0IgnoresTableEntry0", true, 0, 0x000FC000, 0},
                      LocationCase{"Instance1Segment1Bus80", true, 1, 0x080FC000, 1},
                      LocationCase{"Instance3Segment2BusFF", true, 3, 0x0FFFC000, 2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Each input is cut to its field before it is placed.
TEST_F(RegisterAccessTest, RecordFieldsAreCutToTheirWidths) {
  // The arguments are segment, bus, device, function and register. Cut to 8, 5, 3 and 12 bits, the
  // last four give 0x0FF00000 + 0xF8000 + 0x7000 + 0xFFF = 0x0FFFFFFF, while the segment keeps its
  // 16 bits in a field of its own.
  GetPciConfigAddress(0xFFFF, 0xFF, 0xFF, 0xFF, 0xFFFF);
  ASSERT_EQ(RegisterAccess.Records.size(), 1u);
  EXPECT_EQ(RegisterAccess.Records[0].ConfigurationAddress, 0x0FFFFFFFu);
  EXPECT_EQ(RegisterAccess.Records[0].Segment, 0xFFFFu);
}

// One reason for an instance to have no address. Present1 is the flag of table entry 1 alone, and
// DataSize is the size of the published HOB data.
struct InvalidCase {
  const char *Name;
  int Revision;  // -1: no topology HOB at all
  UINT8 Present1;
  size_t DataSize;
  UINT8 Index;
};
void PrintTo(const InvalidCase &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class InvalidInstanceTest : public ControllerTest,
                            public ::testing::WithParamInterface<InvalidCase> {};

// No configuration address means no access at all: not the provider, not configuration
// space, not a port. Reads then answer 0xFF, like a bus nobody drives.
TEST_P(InvalidInstanceTest, IsReportedAndTouchesNothing) {
  const InvalidCase &Case = GetParam();
  if (Case.Revision >= 0) {
    PublishTopology(static_cast<uint8_t>(Case.Revision), {1, Case.Present1, 1, 1}, {0, 0, 0, 0},
                    {0, 0x80, 0x81, 0x82}, Case.DataSize);
  } else {
    // The list is not empty here, so the lookup has to compare GUIDs rather than take the first
    // GUID HOB it meets.
    PublishHob(gEfiHobListGuid, std::vector<uint8_t>(16, 0));  // some other GUID HOB
  }
  // The status is not checked because it differs by row: a wrong revision, a short HOB or a
  // missing one already fails here, while Index4 and Index255 have a valid table and fail only at
  // the lookup.
  LoadChipsetTopology();
  // Loading may have reported its own failure, with a different expression when the HOB is
  // missing. Clearing the list leaves only what the register calls below report.
  Smst.Assertions.clear();

  EXPECT_EQ(GetSmbusConfigAddress(Case.Index), 0u);
  EXPECT_EQ(SmbusRegRead(Case.Index, SMB_STATUS), 0xFF);
  // A write hands back the value it was given even when nothing was written, so its result cannot
  // tell a caller that the access was dropped.
  EXPECT_EQ(SmbusRegWrite(Case.Index, SMB_DATA0, 0x5A), 0x5A);
  SmbusPrepareController(Case.Index);
  EXPECT_EQ(RegisterAccess.Calls, 0u);
  EXPECT_TRUE(Hw.Log().empty());
  EXPECT_FALSE(Smst.Assertions.empty());
  for (const std::string &Expression : Smst.Assertions) {
    EXPECT_EQ(Expression, UNREACHABLE);
  }
}

// Only a present flag of exactly 1 counts, so 2 is refused like 0. Index 4 is the first one past
// the four table entries, and 255 is the largest a UINT8 can hold.
INSTANTIATE_TEST_SUITE_P(Instances, InvalidInstanceTest,
                         ::testing::Values(InvalidCase{"PresentFlag2", 1, 2, 152, 1},
                                           InvalidCase{"PresentFlag0", 1, 0, 152, 1},
                                           InvalidCase{"Revision2", 2, 1, 152, 1},
                                           InvalidCase{"HobShorterThanTheTable", 1, 1, 144, 1},
                                           InvalidCase{"NoTopologyHob", -1, 1, 152, 1},
                                           InvalidCase{"Index4", 1, 1, 152, 4},
                                           InvalidCase{"Index255", 1, 1, 152, 255}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(RegisterAccessTest, TopologyIsCopiedWholeFromARevision1Hob) {
  PublishTopology(1, {1, 1, 0, 0}, {0, 1, 0, 0}, {0, 0x80, 0, 0});
  EXPECT_EQ(LoadChipsetTopology(), EFI_SUCCESS);
  // The HOB data starts after the 8-byte generic header and the 16-byte GUID, hence 24. This
  // relies on the topology HOB being the first in the list.
  const auto *Hob = reinterpret_cast<const uint8_t *>(HobList.data()) + 24;
  EXPECT_EQ(std::memcmp(&mChipsetTopology, Hob, sizeof(mChipsetTopology)), 0);
  EXPECT_TRUE(Smst.Assertions.empty());
}

// InnerStatus is the answer of GetChipsetTopology, which keeps the causes apart;
// LoadChipsetTopology folds them all into EFI_UNSUPPORTED. Assertions lists what a single lookup
// reports.
struct TopologyFailure {
  const char *Name;
  int Revision;
  size_t DataSize;
  EFI_STATUS InnerStatus;
  std::vector<std::string> Assertions;
};
void PrintTo(const TopologyFailure &Case, std::ostream *Stream) {
  *Stream << Case.Name;
}

class TopologyFailureTest : public ControllerTest,
                            public ::testing::WithParamInterface<TopologyFailure> {};

TEST_P(TopologyFailureTest, LeavesTheCopyZeroAndAnswersUnsupported) {
  const TopologyFailure &Case = GetParam();
  if (Case.Revision >= 0) {
    // The table is filled with non-zero entries so that even a partial copy would show up in the
    // comparison with zero below.
    PublishTopology(static_cast<uint8_t>(Case.Revision), {1, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 2, 3},
                    Case.DataSize);
  } else {
    PublishHob(gEfiHobListGuid, std::vector<uint8_t>(16, 0));
  }
  CHIPSET_TOPOLOGY_INFO *Topology = nullptr;
  EXPECT_EQ(GetChipsetTopology(&Topology), Case.InnerStatus);
  EXPECT_EQ(Topology, nullptr);
  EXPECT_EQ(LoadChipsetTopology(), EFI_UNSUPPORTED);

  const CHIPSET_TOPOLOGY_INFO Zero{};
  EXPECT_EQ(std::memcmp(&mChipsetTopology, &Zero, sizeof(Zero)), 0);
  // Each call reports what it found, the start-up step once more.
  std::vector<std::string> Expected = Case.Assertions;
  // The lookup runs twice, once directly and once inside LoadChipsetTopology, which then adds an
  // assertion of its own. NoHob thus expects the GuidHob text twice and UNREACHABLE once.
  Expected.insert(Expected.end(), Case.Assertions.begin(), Case.Assertions.end());
  Expected.push_back(UNREACHABLE);
  EXPECT_EQ(Smst.Assertions, Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hobs, TopologyFailureTest,
    ::testing::Values(TopologyFailure{"NoHob", -1, 0, EFI_NOT_FOUND, {"GuidHob != ((void *) 0)"}},
                      TopologyFailure{"Revision2", 2, 152, EFI_INCOMPATIBLE_VERSION, {UNREACHABLE}},
                      TopologyFailure{"Revision0", 0, 152, EFI_INCOMPATIBLE_VERSION, {UNREACHABLE}},
                      TopologyFailure{"ShortHob", 1, 144, EFI_INCOMPATIBLE_VERSION, {UNREACHABLE}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// BaseRegister is the raw 32-bit value read from configuration space; Port is the I/O port that
// must result from it and Offset.
struct BaseCase {
  uint32_t BaseRegister;
  uint8_t Offset;
  uint16_t Port;
};
// The int conversion matters: a uint8_t would be streamed as a character instead of a number.
void PrintTo(const BaseCase &Case, std::ostream *Stream) {
  *Stream << std::hex << "base 0x" << Case.BaseRegister << " offset 0x" << int{Case.Offset};
}

class IoBaseTest : public ControllerTest, public ::testing::WithParamInterface<BaseCase> {};

// Bits 0-4 and 16-31 of the base register are dropped; the sum wraps at 0x10000.
TEST_P(IoBaseTest, PortIsMaskedBasePlusOffset) {
  const BaseCase &Case = GetParam();
  // Each access needs its own base read just before the port access, so the script holds two such
  // pairs.
  Hw.Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, Case.BaseRegister))
      .Expect(PortRead(Case.Port, 0x5A))
      .Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, Case.BaseRegister))
      .Expect(PortWrite(Case.Port, 0xC3));
  EXPECT_EQ(SmbusRegRead(0, Case.Offset), 0x5A);
  EXPECT_EQ(SmbusRegWrite(0, Case.Offset, 0xC3), 0xC3);
}

// Worked rows: 0x0001F001 keeps only 0xF000, and 0xFFE0 + 0x30 = 0x10010 wraps to port 0x0010.
INSTANTIATE_TEST_SUITE_P(Bases, IoBaseTest,
                         ::testing::Values(BaseCase{0x0000EFA1, SMB_STATUS, 0xEFA0},
                                           BaseCase{0x0000EFA1, SMB_AUX_CONTROL, 0xEFAD},
                                           BaseCase{0x0001F001, SMB_STATUS, 0xF000},
                                           BaseCase{0x0000FFE1, SMB_AUX_CONTROL, 0xFFED},
                                           BaseCase{0x0000FFE0, 0x30, 0x0010}));

class NoWindowTest : public ControllerTest, public ::testing::WithParamInterface<uint32_t> {};

// A base of 0 after the mask (nobody programmed the register) would put the window on the
// legacy DMA controller; all ones is a function that does not answer. Neither is touched:
// no port, no configuration write, and Execute says the device is not there.
TEST_P(NoWindowTest, TouchesNoPortAndExecuteFails) {
  const uint32_t BaseRegister = GetParam();
  // One base read each for the register read, the register write and Execute; no other access is
  // scripted.
  Hw.Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, BaseRegister))
      .Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, BaseRegister))
      .Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, BaseRegister));
  EXPECT_EQ(SmbusRegRead(0, SMB_STATUS), 0xFF);
  EXPECT_EQ(SmbusRegWrite(0, SMB_AUX_CONTROL, 0x12), 0x12);
  UINTN Length = 1;
  UINT8 Byte = 0x77;
  // The arguments are valid for a one-byte read, so the missing window is what makes the call
  // fail. Byte and Length must keep their values.
  EXPECT_EQ(SmbusHcExecute(nullptr, {}, 0x10, EfiSmbusReadByte, FALSE, &Length, &Byte),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(Byte, 0x77);
  EXPECT_EQ(Length, 1u);
}

// The first three values mask to 0. All ones would mask to 0xFFE0, which looks like a usable base,
// so it has to be recognised from the unmasked value.
INSTANTIATE_TEST_SUITE_P(Bases, NoWindowTest,
                         ::testing::Values(0x00000000, 0x00000001, 0x0001001F, 0xFFFFFFFF));

// Nothing is cached: every access asks the provider and reads the base register again, so
// a new base takes effect at once.
TEST_F(RegisterAccessTest, EveryAccessFetchesTheBaseAgain) {
  // The two bases mask to 0xEFA0 and 0x1000, so the same register is expected first at port 0xEFA5
  // and then at 0x1005.
  Hw.Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, 0x0000EFA1))
      .Expect(PortRead(0xEFA5, 0x11))
      .Expect(MmioRead(CONFIG0 + SMB_CFG_IO_BASE, 32, 0x00001001))
      .Expect(PortRead(0x1005, 0x22));
  EXPECT_EQ(SmbusRegRead(0, SMB_DATA0), 0x11);
  EXPECT_EQ(SmbusRegRead(0, SMB_DATA0), 0x22);
  EXPECT_EQ(RegisterAccess.Calls, 2u);
}

// No provider, or one whose member is missing: no address to ask for, and nothing is
// called through NULL.
class NoProviderTest : public ControllerTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks the variant: true keeps the provider but removes its member, false removes
// the provider itself. Both must behave alike.
TEST_P(NoProviderTest, NothingIsTouched) {
  if (GetParam()) {
    RegisterAccess.Protocol.GetRegisterAddress = nullptr;
  } else {
    mRegisterAccess = nullptr;
  }
  EXPECT_EQ(GetPciConfigAddress(0, 0, 31, 4, 0), 0u);
  EXPECT_EQ(SmbusRegRead(0, SMB_STATUS), 0xFF);
  EXPECT_EQ(SmbusRegWrite(0, SMB_STATUS, 0x12), 0x12);
  SmbusPrepareController(0);
  // No window to reach: Execute says the device is not there.
  UINTN Length = 1;
  UINT8 Byte = 0x77;
  EXPECT_EQ(SmbusHcExecute(nullptr, {}, 0x10, EfiSmbusReadByte, FALSE, &Length, &Byte),
            EFI_DEVICE_ERROR);
  EXPECT_EQ(Byte, 0x77);
  EXPECT_TRUE(Hw.Log().empty());
  EXPECT_EQ(RegisterAccess.Calls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Providers, NoProviderTest, ::testing::Bool(),
                         [](const auto &Info) { return Info.param ? "NullMember" : "None"; });

TEST_F(RegisterAccessTest, LocateFindsTheProviderOnce) {
  // The lookup is made only while the pointer is NULL. The second call below therefore succeeds
  // without asking the SMM services again, which the count of 1 proves.
  mRegisterAccess = nullptr;
  Smst.Install(gRegisterAccessProtocolGuid, &RegisterAccess.Protocol);
  EXPECT_EQ(LocateRegisterAccess(), EFI_SUCCESS);
  EXPECT_EQ(mRegisterAccess, &RegisterAccess.Protocol);
  EXPECT_EQ(LocateRegisterAccess(), EFI_SUCCESS);
  EXPECT_EQ(Smst.LocateCount(gRegisterAccessProtocolGuid), 1u);
  EXPECT_TRUE(Smst.Assertions.empty());
}

TEST_F(RegisterAccessTest, LocateFailureIsReportedAndReturned) {
  mRegisterAccess = nullptr;
  // Nothing was installed, so the lookup fails; the status is passed on and one assertion is
  // recorded.
  EXPECT_EQ(LocateRegisterAccess(), EFI_NOT_FOUND);
  EXPECT_EQ(mRegisterAccess, nullptr);
  EXPECT_EQ(Smst.Assertions, std::vector<std::string>{"!EFI_ERROR (Status)"});
  EXPECT_EQ(SmbusRegRead(0, SMB_STATUS), 0xFF);
  EXPECT_TRUE(Hw.Log().empty());
}

// A provider may write anything before it fails: the driver keeps no pointer from a failed
// lookup, so no register access goes through it.
TEST_F(RegisterAccessTest, LocateFailureThatLeavesAPointerBehindKeepsNone) {
  mRegisterAccess = nullptr;
  // The pointer left behind is a working provider, so a driver that kept it would show up as a
  // non-zero call count.
  Smst.FailedLookupLeaves = &RegisterAccess.Protocol;
  EXPECT_EQ(LocateRegisterAccess(), EFI_NOT_FOUND);
  EXPECT_EQ(mRegisterAccess, nullptr);
  EXPECT_EQ(SmbusRegRead(0, SMB_STATUS), 0xFF);
  EXPECT_EQ(RegisterAccess.Calls, 0u);
  EXPECT_TRUE(Hw.Log().empty());
}

TEST_F(RegisterAccessTest, LocateWithoutSmmServicesLocatesNothing) {
  mRegisterAccess = nullptr;
  gSmst = nullptr;
  // Success here does not mean a provider was found: without the SMM services table the lookup is
  // skipped and the pointer stays NULL, so users of the pointer must still check it.
  EXPECT_EQ(LocateRegisterAccess(), EFI_SUCCESS);
  EXPECT_EQ(mRegisterAccess, nullptr);
  EXPECT_TRUE(Smst.Located.empty());
}

}  // namespace
}  // namespace kbolt::test
