// The service record that carries the installed SMBus protocol.
#include <cstring>

#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "Smbus/Controller/SmbusWaitDone.h"
#include "Smbus/Smm/ServiceRecordState.h"
#include "Smbus/Smm/SmbusServiceRecord.h"
#include "tests/Support/ControllerTest.h"

namespace kbolt::test {
namespace {

// Two views of the fake SMM table: Installed scans its database directly, so a test can check for
// absence without a failed lookup, while Locate goes through the table's own service as a client
// would.
class ServiceRecordTest : public ControllerTest {
 protected:
  bool Installed() const {
    for (const auto &Entry : Smst.Database) {
      if (std::memcmp(&Entry.Guid, &gEfiSmmSmbusProtocolGuid, sizeof(EFI_GUID)) == 0) {
        return true;
      }
    }
    return false;
  }

  // The expectation only notes a failed lookup, and the pointer is then still null, so a caller
  // that goes on to use the result has to assert it first.
  EFI_SMBUS_HC_PROTOCOL *Locate() {
    VOID *Interface = nullptr;
    EXPECT_EQ(Smst.Table.SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &Interface),
              EFI_SUCCESS);
    return static_cast<EFI_SMBUS_HC_PROTOCOL *>(Interface);
  }
};

TEST_F(ServiceRecordTest, InstallsTheFilledRecord) {
  EXPECT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_SUCCESS);
  ASSERT_NE(mSmbusHostRecord, nullptr);
  const SMBUS_HOST_RECORD &Record = *mSmbusHostRecord;
  EXPECT_EQ(Record.Signature, 0x7472626Bu);
  // On a little-endian machine 0x7472626B is stored as 6B 62 72 74, the letters "kbrt". Comparing
  // eight bytes also pins the upper half of the field to zero.
  EXPECT_EQ(std::memcmp(&Record.Signature, "kbrt\0\0\0\0", 8), 0);
  EXPECT_NE(Record.Handle, nullptr);
  EXPECT_EQ(Record.RegRead, &SmbusRegRead);
  EXPECT_EQ(Record.RegWrite, &SmbusRegWrite);
  EXPECT_EQ(Record.WaitDone, &SmbusWaitDone);
  EXPECT_EQ(Record.SmbusHc.Execute, &SmbusHcExecute);
  // The three members have different function types, so their addresses are compared as integers
  // against the one shared handler.
  const auto Unsupported = reinterpret_cast<UINTN>(&SmbusHcUnsupported);
  EXPECT_EQ(reinterpret_cast<UINTN>(Record.SmbusHc.ArpDevice), Unsupported);
  EXPECT_EQ(reinterpret_cast<UINTN>(Record.SmbusHc.GetArpMap), Unsupported);
  EXPECT_EQ(reinterpret_cast<UINTN>(Record.SmbusHc.Notify), Unsupported);
  // The published interface is the member inside the record, not a copy, so the record must stay
  // allocated for as long as the protocol is installed.
  EXPECT_EQ(Locate(), &mSmbusHostRecord->SmbusHc);
  EXPECT_EQ(Smst.Blocks.size(), 1u);
  EXPECT_TRUE(Smst.Assertions.empty());
  EXPECT_TRUE(Hw.Log().empty());
}

TEST_F(ServiceRecordTest, FailedAllocationInstallsNothing) {
  // Counted from the allocations made so far, so it is the entry's own first request that fails,
  // whatever the fixture took before.
  Smst.FailAllocation = Smst.Allocations + 1;
  EXPECT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Smst.InstallCalls, 0u);
  EXPECT_FALSE(Installed());
  EXPECT_TRUE(Smst.Assertions.empty());
}

TEST_F(ServiceRecordTest, WithoutSmmServicesNothingIsAllocated) {
  // SetUp has pointed this at the fake table; clearing it afterwards means the entry must give up
  // before its first allocation.
  gSmst = nullptr;
  EXPECT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Smst.Allocations, 0u);
  EXPECT_EQ(mSmbusHostRecord, nullptr);
}

// Nothing was published, so the record goes back and the installation's error is the
// driver entry's: the image then takes its error path.
TEST_F(ServiceRecordTest, FailedInstallationIsReportedAndReturnedWithTheRecordFreed) {
  Smst.InstallStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(mSmbusHostRecord, nullptr);
  EXPECT_TRUE(Smst.Blocks.empty());
  EXPECT_FALSE(Installed());
  // Exactly one report is expected, and it does not stop the entry: the record is still freed and
  // the status still returned.
  EXPECT_EQ(Smst.Assertions, std::vector<std::string>{"!EFI_ERROR (Status)"});
}

// Whatever the arguments, NULL or not: EFI_UNSUPPORTED, and not a single access.
TEST_F(ServiceRecordTest, OtherMembersAreUnsupportedAndTouchNothing) {
  ASSERT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_SUCCESS);
  EFI_SMBUS_HC_PROTOCOL *Protocol = Locate();
  ASSERT_NE(Protocol, nullptr);
  EFI_SMBUS_UDID Udid{};
  EFI_SMBUS_DEVICE_ADDRESS Address{};
  // The length of 5 and the null map are markers: both must come back unchanged from the calls
  // below.
  UINTN Length = 5;
  EFI_SMBUS_DEVICE_MAP *Map = nullptr;
  // The bytes of a zeroed UDID passed off as a protocol; the call can only be answered properly if
  // the member never looks at its first argument.
  const auto *Stranger = reinterpret_cast<const EFI_SMBUS_HC_PROTOCOL *>(&Udid);
  EXPECT_EQ(Protocol->ArpDevice(Protocol, TRUE, &Udid, &Address), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->ArpDevice(nullptr, 7, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->GetArpMap(Protocol, &Length, &Map), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->GetArpMap(Stranger, nullptr, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->Notify(Protocol, Address, 0x1234, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->Notify(nullptr, Address, 0, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(Length, 5u);
  EXPECT_EQ(Map, nullptr);
  EXPECT_TRUE(Hw.Log().empty());
  EXPECT_EQ(RegisterAccess.Calls, 0u);
}

// This is not read: the installed interface, NULL and a stranger all reach controller 0.
TEST_F(ServiceRecordTest, ExecuteWorksOnController0WhateverThis) {
  ASSERT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_SUCCESS);
  EFI_SMBUS_HC_PROTOCOL *Protocol = Locate();
  ASSERT_NE(Protocol, nullptr);
  const EFI_SMBUS_HC_PROTOCOL Stranger{};
  for (const EFI_SMBUS_HC_PROTOCOL *This :
       {static_cast<const EFI_SMBUS_HC_PROTOCOL *>(Protocol),
        static_cast<const EFI_SMBUS_HC_PROTOCOL *>(nullptr), &Stranger}) {
    // Address 0x50 shifted left by one with the read bit set gives the address byte 0xA1. Command
    // 0x10 goes to the command register, and the 0x42 scripted for the first data register must
    // arrive in Byte.
    Hw.Expect(Script()
                  .Prepare()
                  .Idle()
                  .Start({}, 0x00, {}, 0xA1, SMB_COMMAND, 0x10, 0x48)
                  .Read(SMB_STATUS, SMB_STS_DONE)
                  .Read(SMB_DATA0, 0x42)
                  .Cleanup());
    UINT8 Byte = 0;
    UINTN Length = 1;
    EFI_SMBUS_DEVICE_ADDRESS Address{};
    Address.SmbusDeviceAddress = 0x50;
    EXPECT_EQ(Protocol->Execute(This, Address, 0x10, EfiSmbusReadByte, FALSE, &Length, &Byte),
              EFI_SUCCESS);
    EXPECT_EQ(Byte, 0x42);
    // Checked inside the loop, so that each value of This has to play its own script to the end
    // before the next one is set up.
    Hw.VerifyAndClear();
  }
}

// A call whose arguments break a rule is answered before the preparation: the installed
// member looks at the base register and touches nothing else.
TEST_F(ServiceRecordTest, RefusedCallsTouchOnlyTheBaseRegister) {
  ASSERT_EQ(SmbusServiceEntry(nullptr, nullptr), EFI_SUCCESS);
  EFI_SMBUS_HC_PROTOCOL *Protocol = Locate();
  ASSERT_NE(Protocol, nullptr);
  EFI_SMBUS_DEVICE_ADDRESS Address{};
  UINT8 Buffer[4] = {};
  UINTN Length = 2;

  // The defined operations run from 0 to 11, so 12 is the first value past them. The script allows
  // one configuration read and no port access.
  Hw.Expect(Script().Look());
  EXPECT_EQ(Protocol->Execute(Protocol, Address, 0, static_cast<EFI_SMBUS_OPERATION>(12), FALSE,
                              &Length, Buffer),
            EFI_INVALID_PARAMETER);
  Hw.VerifyAndClear();

  // Here the operation is valid and only the length pointer is null. The fixture's TearDown
  // verifies this second script.
  Hw.Expect(Script().Look());
  EXPECT_EQ(Protocol->Execute(Protocol, Address, 0, EfiSmbusReadByte, FALSE, nullptr, Buffer),
            EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kbolt::test
