// Without the SMM base or access protocol (or with an access protocol that does not answer
// as it should) there is no SMM services table or no description of SMRAM. Nothing may act
// through a null pointer then, and the image ends with EFI_NOT_FOUND. A range list that
// could not be allocated is no such case: the start goes on without it.
#include "Platform/ServiceTables.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

struct EnvironmentCase {
  const char *name;
  void (*arrange)(FirmwareOptions &options);
  bool smst_known;
};

class SmmEnvironmentTest : public FirmwareTest,
                           public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(SmmEnvironmentTest, StartEndsWithNotFoundAfterTheReleaseSteps) {
  GetParam().arrange(options);
  ASSERT_EQ(Boot(), EFI_NOT_FOUND);

  EXPECT_EQ(gSmst != nullptr, GetParam().smst_known);
  EXPECT_EQ(mSmramRanges, nullptr);
  EXPECT_EQ(fw().recorder().Count("SMST.SmmInstallProtocolInterface"), 0u);
  EXPECT_EQ(fw().SmbusProtocol(), nullptr);
  // Whatever was taken from SMRAM is back, and no release went to the wrong pool.
  EXPECT_EQ(fw().smram().live_blocks(), 0u);
  EXPECT_TRUE(fw().misuses().empty()) << fw().misuses().front();
  // The later steps still ran: with an SMM table the register-access lookup is made.
  EXPECT_EQ(fw().recorder().Count("SMST.SmmLocateProtocol") != 0, GetParam().smst_known);
  if (GetParam().smst_known) {
    // The missing piece was reported (a report needs the SMM pool, so only then).
    EXPECT_FALSE(fw().listener().OfKind(StatusCodeKind::kAssert).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Missing, SmmEnvironmentTest,
    ::testing::Values(
        EnvironmentCase{"SmmBase2Absent", [](FirmwareOptions &o) { o.smm_base2 = false; }, false},
        EnvironmentCase{"SmstLocationFails",
                        [](FirmwareOptions &o) { o.smst_location_fail_at = 1; }, false},
        EnvironmentCase{"SmmBase2AbsentAndNoHobList",
                        [](FirmwareOptions &o) {
                          o.smm_base2 = false;
                          o.hob_list = false;
                        },
                        false},
        EnvironmentCase{"SmmAccess2Absent", [](FirmwareOptions &o) { o.smm_access2 = false; },
                        true},
        EnvironmentCase{"CapabilitiesMemberNull",
                        [](FirmwareOptions &o) { o.capabilities = CapabilitiesMode::kNoMember; },
                        true},
        EnvironmentCase{
            "SizeQuerySucceeds",
            [](FirmwareOptions &o) { o.capabilities = CapabilitiesMode::kSizeQuerySucceeds; },
            true},
        EnvironmentCase{
            "SizeQueryFails",
            [](FirmwareOptions &o) { o.capabilities = CapabilitiesMode::kSizeQueryFails; }, true},
        EnvironmentCase{"SizeQueryAnswersZero",
                        [](FirmwareOptions &o) { o.capabilities = CapabilitiesMode::kZeroSize; },
                        true},
        EnvironmentCase{
            "MapReadFails",
            [](FirmwareOptions &o) { o.capabilities = CapabilitiesMode::kMapReadFails; }, true},
        // A read that answers success with less than one descriptor leaves no list: its
        // buffer and every later block go back to the SMM pool, none to the boot pool.
        EnvironmentCase{"MapReadFillsLessThanOneDescriptor",
                        [](FirmwareOptions &o) {
                          o.capabilities = CapabilitiesMode::kReadFillsLessThanOneDescriptor;
                        },
                        true}),
    [](const ::testing::TestParamInfo<EnvironmentCase> &info) { return info.param.name; });

// Without the list every release goes to the SMM pool, where all of the driver's blocks come
// from; the reports of the start-up (which allocate and release) show it.
TEST_F(FirmwareTest, AFailedRangeListAllocationIsReportedAndTheImageStillInstalls) {
  options.smm_alloc_fail_at = 1;
  options.hob_list = false;  // a start-up that reports, so that records are released
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(mSmramRanges, nullptr);
  EXPECT_NE(fw().SmbusProtocol(), nullptr);
  EXPECT_FALSE(fw().listener().OfKind(StatusCodeKind::kAssert).empty());
  EXPECT_EQ(fw().recorder().Count("BS.FreePool"), 0u);
  EXPECT_EQ(fw().smram().live_blocks(), 1u);  // the service record
  EXPECT_TRUE(fw().misuses().empty()) << fw().misuses().front();
}

// A second answer larger than the buffer is not believed: only what was allocated is read.
TEST_F(FirmwareTest, ARangeListAnswerLargerThanItsBufferCountsOnlyWhatWasAllocated) {
  options.capabilities = CapabilitiesMode::kReadClaimsMoreThanItWasGiven;
  ASSERT_EQ(Boot(), EFI_SUCCESS);
  EXPECT_EQ(mSmramRangeCount, 1u);
  EXPECT_EQ(fw().smm_allocation_sizes().front(), sizeof(EFI_SMRAM_DESCRIPTOR));
}

TEST_F(FirmwareTest, AMissingSmmAccessProtocolIsReportedByItsStep) {
  options.smm_access2 = false;
  ASSERT_EQ(Boot(), EFI_NOT_FOUND);
  std::vector<std::string> step_reports;
  for (const StatusCodeEvent &event : fw().listener().OfKind(StatusCodeKind::kAssert)) {
    if (std::string_view(event.file).ends_with("ServiceTableSteps.cpp")) {
      step_reports.push_back(event.expression);
    }
  }
  EXPECT_EQ(step_reports,
            (std::vector<std::string>{"!EFI_ERROR (Status)", "SmmAccess != ((void *) 0)"}));
}

}  // namespace
}  // namespace kbolt::fw::testing
