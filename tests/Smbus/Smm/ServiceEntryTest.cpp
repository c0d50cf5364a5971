// The driver entry inside its jump context, the one exit routine, and the release steps
// that run only when the entry fails.
#include "Platform/BaseLib.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Smm/ServiceEntryState.h"
#include "Smbus/Smm/SmbusImageEntry.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

// Records the context, leaves through LeaveServiceEntry and gives back what it kept.
EFI_STATUS LeaveWith(EFI_STATUS recorded, EFI_STATUS next, UINTN *jump_value) {
  mServiceEntryStatus = recorded;
  const UINTN value = SetJump(&mServiceEntryContext);
  if (value == 0) {
    LeaveServiceEntry(next);
  }
  *jump_value = value;
  return mServiceEntryStatus;
}

struct KeepOrReplaceCase {
  EFI_STATUS recorded;
  EFI_STATUS next;
  EFI_STATUS kept;
};

class LeaveServiceEntryTest : public ::testing::TestWithParam<KeepOrReplaceCase> {};

TEST_P(LeaveServiceEntryTest, ASuccessReplacesAnythingAndAnErrorOnlyAnError) {
  UINTN jump_value = 0;
  EXPECT_EQ(EfiStatusName(LeaveWith(GetParam().recorded, GetParam().next, &jump_value)),
            EfiStatusName(GetParam().kept));
  // The jump comes back with a non-zero value (all ones).
  EXPECT_NE(jump_value, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LeaveServiceEntryTest,
    ::testing::Values(KeepOrReplaceCase{EFI_LOAD_ERROR, EFI_NOT_FOUND, EFI_NOT_FOUND},
                      KeepOrReplaceCase{EFI_LOAD_ERROR, EFI_SUCCESS, EFI_SUCCESS},
                      KeepOrReplaceCase{EFI_DEVICE_ERROR, EFI_OUT_OF_RESOURCES,
                                        EFI_OUT_OF_RESOURCES},
                      KeepOrReplaceCase{EFI_SUCCESS, EFI_DEVICE_ERROR, EFI_SUCCESS},
                      KeepOrReplaceCase{EFI_DEVICE_ERROR, EFI_SUCCESS, EFI_SUCCESS},
                      // A warning is not an error: it replaces like a success.
                      KeepOrReplaceCase{EFI_SUCCESS, 4, 4}, KeepOrReplaceCase{4, EFI_TIMEOUT, 4}));

class JumpValueTest : public ::testing::TestWithParam<UINTN> {};

// The value comes back whole, all 64 bits, as the image's jump brings it back.
TEST_P(JumpValueTest, ComesBackWhole) {
  BASE_LIBRARY_JUMP_BUFFER context;
  volatile int jumps = 0;
  const UINTN value = SetJump(&context);
  if (value == 0) {
    jumps = jumps + 1;
    LongJump(&context, GetParam());
  }
  EXPECT_EQ(value, GetParam());
  EXPECT_EQ(jumps, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, JumpValueTest,
                         ::testing::Values(UINTN{1}, UINTN{1} << (sizeof(UINTN) * 4), MAX_BIT,
                                           ~UINTN{0}));

// A buffer the contract does not allow is reported; a null one is not written through.
TEST_F(FirmwareTest, SetJumpReportsANullOrMisalignedBuffer) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  const std::size_t before = fw().listener().OfKind(StatusCodeKind::kAssert).size();
  alignas(8) static unsigned char storage[sizeof(BASE_LIBRARY_JUMP_BUFFER) + 8];
  EXPECT_EQ(SetJump(nullptr), 0u);
  EXPECT_EQ(SetJump(reinterpret_cast<BASE_LIBRARY_JUMP_BUFFER *>(storage + 4)), 0u);
  EXPECT_EQ(SetJump(reinterpret_cast<BASE_LIBRARY_JUMP_BUFFER *>(storage + 8)), 0u);
  std::vector<std::string> reports;
  const auto asserts = fw().listener().OfKind(StatusCodeKind::kAssert);
  for (std::size_t i = before; i < asserts.size(); i++) {
    reports.push_back(asserts[i].expression);
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"JumpBuffer != ((void *) 0)",
                                               "(Address & (JUMP_BUFFER_ALIGNMENT - 1)) == 0"}));
}

// Number (1-based) of the SMM pool allocation that takes the service record, found by a
// boot without failures: the last allocation before the protocol is installed.
std::size_t RecordAllocation(const FirmwareOptions &options) {
  Firmware dry(options);
  dry.PublishTscFrequency(kTscHz);
  dry.hobs().AddChipsetTopology(Topology());
  EXPECT_EQ(dry.Boot(), EFI_SUCCESS);
  std::size_t allocations = 0;
  for (const ServiceCall &call : dry.recorder().calls()) {
    if (call.name == "SMST.SmmInstallProtocolInterface") {
      return allocations;
    }
    allocations += call.name == "SMST.SmmAllocatePool" ? 1 : 0;
  }
  return 0;
}

struct ReleaseCase {
  const char *name;
  BOOLEAN in_smm;
  EFI_MEMORY_TYPE code_type;
  bool event_closed;
};

class ReleaseStepsTest : public FirmwareTest, public ::testing::WithParamInterface<ReleaseCase> {
 protected:
  void SetUp() override {
    options.in_smm = GetParam().in_smm;
    options.image_code_type = GetParam().code_type;
  }
};

TEST_P(ReleaseStepsTest, AFailedDriverEntryIsTheImageStatusAfterTheReleaseSteps) {
  options.smm_alloc_fail_at = RecordAllocation(options);
  ASSERT_NE(options.smm_alloc_fail_at, 0u);
  Make();
  const std::size_t ranges_allocation = 0;  // the first SMM allocation is the range list
  ASSERT_EQ(Boot(), EFI_OUT_OF_RESOURCES);

  EXPECT_EQ(fw().smm_allocation_sizes().at(ranges_allocation), sizeof(EFI_SMRAM_DESCRIPTOR));
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_EQ(fw().recorder().Count("SMST.SmmInstallProtocolInterface"), 0u);
  // The range list went back to the SMM pool; nothing is left allocated there.
  EXPECT_EQ(mSmramRanges, nullptr);
  EXPECT_EQ(mSmramRangeCount, 0u);
  EXPECT_EQ(fw().smram().live_blocks(), 0u);
  EXPECT_EQ(fw().recorder().Count("BS.FreePool"), 0u);
  EXPECT_EQ(fw().recorder().Count("BS.CloseEvent"), GetParam().event_closed ? 1u : 0u);
  EXPECT_EQ(fw().open_events(), 0u);
  EXPECT_TRUE(fw().misuses().empty());
  // The failed allocation itself is not reported.
  EXPECT_TRUE(SequenceReports().empty());
}

TEST_P(ReleaseStepsTest, ASuccessfulDriverEntryReleasesNothing) {
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  ASSERT_NE(mSmramRanges, nullptr);
  EXPECT_TRUE(fw().smram().IsLiveBlock(mSmramRanges));
  EXPECT_EQ(fw().recorder().Count("BS.CloseEvent"), 0u);
  EXPECT_EQ(fw().open_events(), GetParam().event_closed ? 1u : 0u);
  // The service record and the range list stay; status-code records came and went.
  EXPECT_EQ(fw().smram().live_blocks(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ReleaseStepsTest,
    ::testing::Values(ReleaseCase{"InSmm", TRUE, EfiRuntimeServicesCode, false},
                      ReleaseCase{"OutsideSmmRuntimeCode", FALSE, EfiRuntimeServicesCode, true},
                      ReleaseCase{"OutsideSmmBootCode", FALSE, EfiBootServicesCode, false}),
    [](const ::testing::TestParamInfo<ReleaseCase> &info) { return info.param.name; });

// A protocol that could not be installed leaves nothing to serve: the image fails with the
// installation's error after its release steps, and SMRAM holds nothing of it.
TEST_F(FirmwareTest, AFailedInstallationFailsTheImageAndLeavesNothingInSmram) {
  options.smm_install_status = EFI_ACCESS_DENIED;
  ASSERT_EQ(EfiStatusName(Boot()), EfiStatusName(EFI_ACCESS_DENIED));
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  EXPECT_EQ(mSmramRanges, nullptr);
  EXPECT_EQ(fw().smram().live_blocks(), 0u);
  EXPECT_TRUE(fw().misuses().empty()) << fw().misuses().front();
}

TEST(ReleaseSteps, AnEventThatWasNeverCreatedIsNotClosed) {
  FirmwareOptions options;
  options.in_smm = FALSE;
  options.create_event_status = EFI_OUT_OF_RESOURCES;
  options.smm_alloc_fail_at = RecordAllocation(options);
  Firmware fw(options);
  fw.PublishTscFrequency(kTscHz);
  fw.hobs().AddChipsetTopology(Topology());
  ASSERT_EQ(fw.Boot(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw.recorder().Count("BS.CloseEvent"), 0u);
  EXPECT_TRUE(fw.misuses().empty());
}

TEST(ServiceEntry, ASecondBootInOneProcessStartsFromTheLoadState) {
  for (int boot = 0; boot < 2; boot++) {
    Firmware fw;
    fw.PublishTscFrequency(kTscHz);
    fw.hobs().AddChipsetTopology(Topology());
    ASSERT_EQ(fw.Boot(), EFI_SUCCESS) << "boot " << boot;
    EXPECT_EQ(gSmst, fw.smst());
    EXPECT_NE(fw.SmbusProtocol(), nullptr);
  }
}

}  // namespace
}  // namespace kbolt::fw::testing
