// Start-up under every fault the platform can hand it, one at a time: each SMM pool
// allocation failing in turn, each service and protocol absent in turn, each listener
// failing. For each: the image entry's status, what stays in SMRAM, no misuse of the
// stand-ins, and a working protocol whenever one was installed.
#include <gtest/gtest.h>

#include <string>

#include "Smbus/Smm/SmbusServiceRecord.h"
#include "SweepBoard.h"

namespace kbolt::sweeps {
namespace {

using kbolt::fw::FirmwareOptions;
using kbolt::fw::Service;
using kbolt::fw::ServiceName;

// What must hold after any boot: the stand-ins saw no misuse (double free, wrong pool,
// a call through a missing member), the hardware models no guest error or unimplemented
// feature, and an installed protocol does its work.
void ExpectSoundBoot(SweepBoard &sweep, const std::string &what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(sweep.complaints.lines.empty()) << "first complaint: " << sweep.complaints.first();
  EXPECT_TRUE(sweep.firmware->misuses().empty())
      << "first misuse: "
      << (sweep.firmware->misuses().empty() ? "" : sweep.firmware->misuses()[0]);
  if (sweep.firmware->SmbusProtocol() != nullptr) {
    EXPECT_EQ(sweep.QuickWrite(), EFI_SUCCESS);
  }
}

TEST(AllocationSweep, EveryPoolAllocationFailingInTurn) {
  // Without the topology HOB the start-up reports assertions, whose records take pool too.
  for (const bool topology : {true, false}) {
    SCOPED_TRACE(topology ? "clean start-up" : "start-up with reports");
    SweepBoard clean({}, topology);
    ASSERT_EQ(clean.Boot(), EFI_SUCCESS);
    const std::size_t allocations = clean.firmware->smm_allocation_sizes().size();
    ASSERT_GE(allocations, 2u);  // the SMRAM range list and the service record at least

    // A failure makes reports of its own, so the sweep runs a little past the clean count.
    for (std::size_t fail_at = 1; fail_at <= allocations + 2; fail_at++) {
      FirmwareOptions options;
      options.smm_alloc_fail_at = fail_at;
      SweepBoard sweep(options, topology);
      const EFI_STATUS status = sweep.Boot();
      const auto &sizes = sweep.firmware->smm_allocation_sizes();
      const bool failed = fail_at <= sizes.size();
      const bool record_failed = failed && sizes[fail_at - 1] == sizeof(SMBUS_HOST_RECORD);
      // The first allocation is the SMRAM range list; without it the start-up goes on and
      // every release goes to the SMM pool.
      const bool range_list_failed = failed && fail_at == 1;
      const std::string what = "allocation " + std::to_string(fail_at) + " of " +
                               std::to_string(sizes.size()) + " fails";
      EXPECT_EQ(status, record_failed ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS) << what;
      if (EFI_ERROR(status)) {
        // A failed image leaves nothing behind and publishes nothing.
        EXPECT_EQ(sweep.firmware->SmbusProtocol(), nullptr) << what;
        EXPECT_EQ(sweep.firmware->smram().live_blocks(), 0u) << what;
      } else {
        // The record and the SMRAM range list stay; every status-code record is given back.
        EXPECT_NE(sweep.firmware->SmbusProtocol(), nullptr) << what;
        EXPECT_EQ(sweep.firmware->smram().live_blocks(), range_list_failed ? 1u : 2u) << what;
      }
      ExpectSoundBoot(sweep, what);
    }
  }
}

struct Absence {
  Service service;
  bool installs;  // whether the protocol can still be installed
};

TEST(AbsenceSweep, EveryServiceAndProtocolAbsentInTurn) {
  const Absence absences[] = {
      {Service::kSmmBase2, false},          {Service::kSmmAccess2, false},
      {Service::kRegisterAccess, true},     {Service::kSmmVariable, true},
      {Service::kSmmStatusCode, true},      {Service::kRuntimeStatusCode, true},
      {Service::kLoadedImage, true},        {Service::kHobList, true},
      {Service::kRuntimeGetVariable, true},
  };
  for (const Absence &absence : absences) {
    SweepBoard sweep;
    sweep.firmware->SetAbsent(absence.service);
    const EFI_STATUS status = sweep.Boot();
    SCOPED_TRACE(ServiceName(absence.service));
    if (absence.installs) {
      EXPECT_EQ(status, EFI_SUCCESS);
      ASSERT_NE(sweep.firmware->SmbusProtocol(), nullptr);
    } else {
      // Without the SMM services table there is nowhere to install, and without the SMRAM
      // range list no block can be given back to its pool: the start-up fails and says so
      // rather than reporting success for a protocol nobody can use.
      EXPECT_TRUE(EFI_ERROR(status));
      EXPECT_EQ(sweep.firmware->SmbusProtocol(), nullptr);
      EXPECT_EQ(sweep.firmware->smram().live_blocks(), 0u);
    }
    if (absence.service == Service::kRegisterAccess) {
      // No way to the controller: Execute says the device is not there.
      EXPECT_EQ(sweep.QuickWrite(), EFI_DEVICE_ERROR);
      EXPECT_TRUE(sweep.firmware->misuses().empty());
      EXPECT_TRUE(sweep.complaints.lines.empty()) << sweep.complaints.first();
      continue;
    }
    ExpectSoundBoot(sweep, ServiceName(absence.service));
  }
}

TEST(AbsenceSweep, RuntimeServicesWithoutGetVariable) {
  FirmwareOptions options;
  options.runtime_get_variable = false;
  options.smm_variable = false;
  SweepBoard sweep(options);
  EXPECT_EQ(sweep.Boot(), EFI_SUCCESS);
  ExpectSoundBoot(sweep, "no variable service at all");
}

TEST(ListenerSweep, EveryListenerFailing) {
  struct Case {
    const char *what;
    bool smm_listener;
  };
  for (const Case c : {Case{"SMM listener fails", true}, Case{"runtime listener fails", false}}) {
    FirmwareOptions options;
    options.smm_status_code = c.smm_listener;
    options.smm_status_code_status = EFI_DEVICE_ERROR;
    options.runtime_status_code_status = EFI_DEVICE_ERROR;
    // Without the topology HOB the start-up reports assertions, so the listeners are used.
    SweepBoard sweep(options, /*topology=*/false);
    EXPECT_EQ(sweep.Boot(), EFI_SUCCESS) << c.what;
    EXPECT_FALSE(sweep.firmware->listener().events().empty()) << c.what;
    // Every status-code record is given back whatever the listener answered.
    EXPECT_EQ(sweep.firmware->smram().live_blocks(), 2u) << c.what;
    ExpectSoundBoot(sweep, c.what);
  }
}

}  // namespace
}  // namespace kbolt::sweeps
