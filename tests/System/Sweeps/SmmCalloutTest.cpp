// Once the image entry has returned, the platform locks SMM: from then on a call from the
// driver into boot services, runtime services or the runtime status-code protocol would
// leave SMRAM. The host firmware records such calls as callouts; Execute must make none,
// through every operation, every parameter error and every controller fault.
#include <gtest/gtest.h>

#include <string>

#include "HostPlatform/Hardware/FaultInjector.h"
#include "KestrelBoltSettings.h"
#include "Library/DebugMessageLevel/DebugMessageLevel.h"
#include "Platform/ServiceTables.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/StatusCode.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "SweepBoard.h"

namespace kbolt::sweeps {
namespace {

using kbolt::hw::FaultKind;

struct Call {
  const char *name;
  EFI_SMBUS_OPERATION operation;
  bool length_null;
  UINTN length;
};

constexpr Call kCalls[] = {
    {"quick read", EfiSmbusQuickRead, true, 0},
    {"quick write", EfiSmbusQuickWrite, true, 0},
    {"receive byte", EfiSmbusReceiveByte, false, 1},
    {"send byte", EfiSmbusSendByte, false, 1},
    {"read byte", EfiSmbusReadByte, false, 1},
    {"multi-byte read", EfiSmbusReadByte, false, 16},
    {"write byte", EfiSmbusWriteByte, false, 1},
    {"read word", EfiSmbusReadWord, false, 2},
    {"write word", EfiSmbusWriteWord, false, 2},
    {"read block", EfiSmbusReadBlock, false, 32},
    {"write block", EfiSmbusWriteBlock, false, 8},
    {"process call", EfiSmbusProcessCall, false, 2},
    {"block process call", EfiSmbusBWBRProcessCall, false, 4},
    // Parameter errors.
    {"operation 12", static_cast<EFI_SMBUS_OPERATION>(12), false, 1},
    {"operation 0xFFFFFFFF", static_cast<EFI_SMBUS_OPERATION>(0xFFFFFFFF), false, 1},
    {"read word, null length", EfiSmbusReadWord, true, 0},
    {"read word, length 1", EfiSmbusReadWord, false, 1},
    {"read block, length 33", EfiSmbusReadBlock, false, 33},
    {"multi-byte read, length 257", EfiSmbusReadByte, false, 257},
    {"send byte, length 0", EfiSmbusSendByte, false, 0},
};

struct Fault {
  const char *name;
  bool armed;
  FaultKind kind;
  uint32_t value;
};

constexpr Fault kFaults[] = {
    {"no fault", false, FaultKind::kBusError, 0},
    {"bus error", true, FaultKind::kBusError, 0},
    {"device error", true, FaultKind::kDeviceError, 0},
    {"CRC error", true, FaultKind::kCrcError, 0},
    {"busy", true, FaultKind::kBusy, 0},
    {"in use", true, FaultKind::kInUse, 0},
    {"hang", true, FaultKind::kHang, 0},
    {"byte timeout", true, FaultKind::kByteTimeout, 3},
    {"block count 40", true, FaultKind::kBlockCount, 40},
};

TEST(SmmCallout, ExecuteMakesNoneThroughEveryOperationErrorAndFault) {
  // Without the SMM status-code service every report would go to the runtime protocol:
  // the strictest setting for a callout.
  kbolt::fw::FirmwareOptions options;
  options.smm_status_code = false;
  SweepBoard sweep(options);
  ASSERT_EQ(sweep.Boot(), EFI_SUCCESS);
  EFI_SMBUS_HC_PROTOCOL *smbus = sweep.firmware->SmbusProtocol();
  ASSERT_NE(smbus, nullptr);
  sweep.firmware->recorder().LockSmm();

  // The first 13 rows are the operations, which reach the controller's idle check.
  constexpr size_t kOperations = 13;
  for (const Fault &fault : kFaults) {
    for (const Call &call : kCalls) {
      SCOPED_TRACE(std::string(call.name) + ", " + fault.name);
      if (fault.armed) {
        // Armed before the call opens, so that a claim by another agent is in place when the
        // driver looks. Three bus errors exhaust the attempts; one of the others is enough.
        sweep.machine.controller(0).Arm(fault.kind, fault.kind == FaultKind::kBusError ? 3 : 1,
                                        fault.value);
      }
      sweep.machine.BeginCall();
      UINTN length = call.length;
      UINT8 buffer[300] = {};
      const EFI_STATUS status =
          smbus->Execute(smbus, EFI_SMBUS_DEVICE_ADDRESS{kEeprom}, 0, call.operation, FALSE,
                         call.length_null ? nullptr : &length, call.length_null ? nullptr : buffer);
      if (&call - kCalls < static_cast<ptrdiff_t>(kOperations) &&
          (fault.kind == FaultKind::kBusy || fault.kind == FaultKind::kInUse) && fault.armed) {
        EXPECT_EQ(status, EFI_TIMEOUT) << "the idle check did not see the fault";
      }
      sweep.machine.controller(0).faults().Clear();
      EXPECT_TRUE(sweep.firmware->recorder().callouts().empty())
          << "first callout: " << sweep.firmware->recorder().callouts().front().name;
    }
  }
  EXPECT_TRUE(sweep.firmware->misuses().empty()) << sweep.firmware->misuses().front();
  EXPECT_TRUE(sweep.complaints.lines.empty()) << "first complaint: " << sweep.complaints.first();
}

// Neither the SMM status-code service nor the SMM variable service: a report or a debug-level
// read has nowhere in SMRAM to go.
kbolt::fw::FirmwareOptions WithoutSmmReportServices() {
  kbolt::fw::FirmwareOptions options;
  options.smm_status_code = false;
  options.smm_variable = false;
  return options;
}

// With neither the SMM status-code service nor the SMM variable service, a report raised
// after start-up (an invalid instance is asserted) and the debug-level read it makes have
// nowhere in SMRAM to go: both are dropped rather than sent to the runtime protocol and the
// runtime GetVariable.
TEST(SmmCallout, ReportsAndTheDebugLevelReadAfterStartUpStayInSmram) {
  SweepBoard sweep(WithoutSmmReportServices());
  ASSERT_EQ(sweep.Boot(), EFI_SUCCESS);
  sweep.firmware->recorder().LockSmm();
  EXPECT_EQ(GetSmbusConfigAddress(9), 0u);
  EXPECT_TRUE(sweep.firmware->recorder().callouts().empty())
      << "first callout: " << sweep.firmware->recorder().callouts().front().name;
  // No variable settled the level at start-up, so it is looked up again.
  EXPECT_EQ(GetDebugMessageLevel(), DEFAULT_DEBUG_LEVEL);
  EXPECT_TRUE(sweep.firmware->recorder().callouts().empty())
      << "first callout: " << sweep.firmware->recorder().callouts().front().name;
}

REGISTER_ACCESS_GET_REGISTER_ADDRESS gRealGetRegisterAddress;

// One byte past the register: the driver's 32-bit read of the base register asserts its
// alignment, inside Execute.
UINT64 EFIAPI GetMisalignedRegisterAddress(REGISTER_ADDRESS_RECORD *Record) {
  return gRealGetRegisterAddress(Record) + 1;
}

TEST(SmmCallout, AnAssertionInsideExecuteIsDropped) {
  SweepBoard sweep(WithoutSmmReportServices());
  ASSERT_EQ(sweep.Boot(), EFI_SUCCESS);
  VOID *interface = nullptr;
  ASSERT_EQ(
      sweep.firmware->smst()->SmmLocateProtocol(&gRegisterAccessProtocolGuid, nullptr, &interface),
      EFI_SUCCESS);
  auto *provider = static_cast<REGISTER_ACCESS_PROTOCOL *>(interface);
  gRealGetRegisterAddress = provider->GetRegisterAddress;
  provider->GetRegisterAddress = GetMisalignedRegisterAddress;
  sweep.firmware->recorder().LockSmm();
  sweep.QuickWrite();
  provider->GetRegisterAddress = gRealGetRegisterAddress;
  EXPECT_TRUE(sweep.firmware->recorder().callouts().empty())
      << "first callout: " << sweep.firmware->recorder().callouts().front().name;
}

TEST(SmmCallout, DetectorRecordsACallThatLeavesSmram) {
  // The detector itself: after the lock, a call through the boot services is recorded.
  SweepBoard sweep;
  ASSERT_EQ(sweep.Boot(), EFI_SUCCESS);
  sweep.firmware->recorder().LockSmm();
  VOID *interface = nullptr;
  gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &interface);
  ASSERT_FALSE(sweep.firmware->recorder().callouts().empty());
  EXPECT_EQ(sweep.firmware->recorder().callouts().front().name, "BS.LocateProtocol");
}

}  // namespace
}  // namespace kbolt::sweeps
