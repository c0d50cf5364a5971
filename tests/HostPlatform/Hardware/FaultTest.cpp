// Armed faults, each consumed in its documented unit.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HardwareTestSupport.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/SensorDevice.h"

namespace kbolt::hw::testing {
namespace {

constexpr uint8_t kSensor = 0x48;
constexpr uint8_t kEeprom = 0x50;
constexpr uint8_t kBlock = 0x2C;

using Bytes = std::vector<uint8_t>;

class FaultTest : public BoardTest {
 protected:
  void SetUp() override {
    EnableController();
    const uint8_t rom[] = {0xE0, 0xE1, 0xE2, 0xE3};
    auto sensor_device = std::make_unique<SensorDevice>();
    auto block_device = std::make_unique<BlockDevice>();
    sensor = sensor_device.get();
    block = block_device.get();
    ASSERT_EQ(machine.bus(0).Attach(kSensor, std::move(sensor_device)), AttachResult::kOk);
    ASSERT_EQ(machine.bus(0).Attach(kBlock, std::move(block_device)), AttachResult::kOk);
    ASSERT_EQ(machine.bus(0).Attach(kEeprom, std::make_unique<EepromDevice>(256, rom)),
              AttachResult::kOk);
  }

  SmbusController &controller() { return machine.controller(0); }
  uint8_t Status() { return Read(reg::kHstSts) & static_cast<uint8_t>(~reg::kStsInUse); }
  uint8_t WriteWord(uint8_t command, uint16_t value) {
    const uint8_t status = Run(reg::kProtoWordData, kSensor << 1, command,
                               static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8));
    Write(reg::kHstSts, 0xFF);
    return status & static_cast<uint8_t>(~reg::kStsInUse);
  }

  SensorDevice *sensor = nullptr;
  BlockDevice *block = nullptr;
};

TEST_F(FaultTest, StartFaultsAreConsumedOnePerStartInOrder) {
  controller().Arm(FaultKind::kBusError, 2);
  controller().Arm(FaultKind::kDeviceError, 1);
  controller().Arm(FaultKind::kCrcError, 1);
  EXPECT_EQ(WriteWord(1, 0x1111), reg::kStsBusErr);
  EXPECT_EQ(WriteWord(1, 0x2222), reg::kStsBusErr);
  EXPECT_EQ(sensor->reg(1), 0);  // arbitration was lost: the device heard nothing
  EXPECT_EQ(WriteWord(1, 0x3333), reg::kStsDevErr);
  EXPECT_EQ(Read(reg::kAuxSts), 0);
  EXPECT_EQ(sensor->reg(1), 0);
  EXPECT_EQ(WriteWord(1, 0x4444), reg::kStsDevErr);
  EXPECT_EQ(Read(reg::kAuxSts), reg::kAuxStsCrcError);
  Write(reg::kAuxSts, reg::kAuxStsCrcError);
  EXPECT_EQ(WriteWord(1, 0x5555), reg::kStsIntr);
  EXPECT_EQ(sensor->reg(1), 0x5555);
}

TEST_F(FaultTest, BusyIsSeenForTheArmedCallsAndWritesDoNotClearIt) {
  controller().Arm(FaultKind::kBusy, 2);
  EXPECT_EQ(Status() & reg::kStsHostBusy, 0);  // nothing until a call begins
  for (int call = 0; call < 2; ++call) {
    machine.BeginCall();
    Write(reg::kHstSts, 0xFF);
    EXPECT_EQ(Status(), reg::kStsHostBusy) << call;
    Start(reg::kProtoQuick, kSensor << 1);  // refused: the bus belongs to another master
    EXPECT_EQ(Status(), reg::kStsHostBusy) << call;
  }
  machine.BeginCall();
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(sink.guest_errors.size(), 2U);
}

// IN_USE is one semaphore, whoever holds it: the armed call finds another agent holding it
// with its result in HST_D0. Any write while it holds the claim is a guest error; clearing
// every other status bit leaves the claim, a write of 1 to IN_USE releases it (and steals
// it). The agent finishes when the next call opens, and then the semaphore works as usual.
TEST_F(FaultTest, InUseIsAnotherAgentsClaimThatAnyWriteOfOneReleases) {
  controller().Arm(FaultKind::kInUse, 1, 0x3C);
  machine.BeginCall();
  EXPECT_EQ(Read(reg::kHstSts), reg::kStsInUse);
  EXPECT_EQ(Read(reg::kHstD0), 0x3C);
  EXPECT_TRUE(sink.guest_errors.empty());
  Write(reg::kHstSts, 0xBF);
  EXPECT_EQ(Read(reg::kHstSts), reg::kStsInUse);
  Write(reg::kHstSts, reg::kStsInUse);
  EXPECT_EQ(sink.guest_errors,
            (std::vector<std::string>{"register written while another agent holds IN_USE",
                                      "IN_USE released while another agent holds it"}));
  EXPECT_EQ(Read(reg::kHstSts), 0);  // found free, and taken by this read
  Write(reg::kHstD0, 0x00);
  machine.BeginCall();
  EXPECT_EQ(sink.guest_errors.back(),
            "another agent's result in HST_D0 was overwritten while it held IN_USE");
  Write(reg::kHstSts, 0xFF);
  EXPECT_EQ(Read(reg::kHstSts), 0);
  EXPECT_EQ(Read(reg::kHstSts), reg::kStsInUse);
}

// An agent that finds its result intact reads it and lets go, without a complaint.
TEST_F(FaultTest, AnotherAgentLeftAloneReleasesItsOwnClaim) {
  controller().Arm(FaultKind::kInUse, 2, 0x3C);
  for (int call = 0; call < 2; ++call) {
    machine.BeginCall();
    EXPECT_EQ(Read(reg::kHstSts), reg::kStsInUse) << call;
  }
  machine.BeginCall();
  EXPECT_EQ(Read(reg::kHstSts), 0);
  EXPECT_TRUE(sink.guest_errors.empty());
}

// An agent arriving during a call waits while someone holds the semaphore and takes it the
// moment it is released, starting its own read at once; a write made after that is the
// writer's fault. Once settled it has its device's byte and has let go.
TEST_F(FaultTest, AnArrivingAgentTakesTheSemaphoreTheMomentItIsFree) {
  sensor->set_reg(7, 0x00C3);
  OtherAgent &agent = controller().other_agent();
  agent.Assign(AgentWork::kIntrPending, kSensor, 7);
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, 0);  // taken by this software
  agent.ArriveAt(0);
  Write(reg::kHstD0, 0x11);
  EXPECT_FALSE(agent.holding());
  Write(reg::kHstSts, reg::kStsInUse);
  EXPECT_FALSE(agent.holding());  // the release came after the agent's look
  EXPECT_TRUE(sink.guest_errors.empty());
  Write(reg::kAuxSts, reg::kAuxStsCrcError);
  EXPECT_TRUE(agent.holding());
  EXPECT_EQ(sink.guest_errors,
            std::vector<std::string>{"register written while another agent holds IN_USE"});
  EXPECT_EQ(agent.accesses(), 3U);  // counted from its arrival
  EXPECT_TRUE(agent.Settle());
  EXPECT_EQ(agent.result(), 0xC3);
  EXPECT_EQ(Read(reg::kHstSts) & reg::kStsInUse, 0);
}

// A stalled transfer ends only by KILL: a status write of every bit leaves it busy.
TEST_F(FaultTest, HangKeepsBusyThroughAFullCompletionWaitUntilKilled) {
  controller().Arm(FaultKind::kHang, 1);
  Start(reg::kProtoWordData, kSensor << 1 | 1, 0);
  const uint64_t begin = machine.clock().now_ps();
  // A completion wait as the driver makes it: configuration read of the BAR, status read,
  // then 10 us on the TSC; 100000 polls.
  int polls = 0;
  uint8_t status = 0;
  for (; polls < 100000; ++polls) {
    (void)machine.MmioRead(Cfg(reg::kCfgIoBar), 32);
    status = Read(reg::kHstSts);
    if ((status & kFinished) != 0) {
      break;
    }
    Delay(10);
  }
  EXPECT_EQ(polls, 100000);
  EXPECT_EQ(status & ~reg::kStsInUse, reg::kStsHostBusy);
  const uint64_t elapsed = machine.clock().now_ps() - begin;
  EXPECT_GE(elapsed, kPicosPerSecond);
  EXPECT_LT(elapsed, kPicosPerSecond * 13 / 10);

  Write(reg::kHstSts, 0xFF);
  Delay(1000);
  EXPECT_EQ(Status(), reg::kStsHostBusy);
  Write(reg::kHstCnt, reg::kCntKill);
  EXPECT_EQ(sink.bus.back().kind, BusEventKind::kAbandoned);
  EXPECT_EQ(WaitFinished(100, reg::kStsFailed) & ~reg::kStsInUse, reg::kStsFailed);
  Write(reg::kHstCnt, 0);
  Write(reg::kHstSts, reg::kStsFailed);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(WriteWord(2, 0xAAAA), reg::kStsIntr);
  EXPECT_TRUE(sink.guest_errors.empty());
}

TEST_F(FaultTest, ByteTimeoutStallsTheIndexedByteOfAByteByByteRead) {
  controller().Arm(FaultKind::kByteTimeout, 1, 1);
  Start(reg::kProtoI2cRead, kEeprom << 1 | 1, 0, 0, 0);
  ASSERT_EQ(WaitFinished() & reg::kStsByteDone, reg::kStsByteDone);
  EXPECT_EQ(Read(reg::kHostBlockDb), 0xE0);
  Write(reg::kHstSts, reg::kStsByteDone);
  EXPECT_EQ(WaitFinished(100, reg::kStsByteDone) & ~reg::kStsInUse, reg::kStsHostBusy);

  Write(reg::kHstSts, 0xFF);
  EXPECT_EQ(Status(), reg::kStsHostBusy);
  const std::size_t before = sink.bus.size();
  Write(reg::kHstCnt, reg::kCntKill);
  ASSERT_EQ(sink.bus.size(), before + 2);
  EXPECT_EQ(sink.bus.back().kind, BusEventKind::kStop);  // the bus was held, so a stop
  // Busy until the stop is on the wire, FAILED after.
  EXPECT_EQ(Status(), reg::kStsHostBusy);
  EXPECT_EQ(WaitFinished(100, reg::kStsFailed) & ~reg::kStsInUse, reg::kStsFailed);
  Write(reg::kHstCnt, 0);
  Write(reg::kHstSts, 0xFF);

  // Consumed: the next read runs through.
  Start(reg::kProtoI2cRead, kEeprom << 1 | 1, 0, 0, 0);
  Write(reg::kHstCnt, Read(reg::kHstCnt) | reg::kCntLastByte);
  ASSERT_EQ(WaitFinished() & reg::kStsByteDone, reg::kStsByteDone);
  Write(reg::kHstSts, reg::kStsByteDone);
  EXPECT_EQ(WaitFinished(100, reg::kStsIntr) & reg::kStsIntr, reg::kStsIntr);
  EXPECT_TRUE(sink.guest_errors.empty());
}

TEST_F(FaultTest, ByteTimeoutAtIndexZeroNeverEndsTheCompletionWait) {
  controller().Arm(FaultKind::kByteTimeout, 1, 0);
  Start(reg::kProtoI2cRead, kEeprom << 1 | 1, 0, 0, 0);
  EXPECT_EQ(WaitFinished(500) & kFinished, 0);
  Write(reg::kHstCnt, reg::kCntKill);
  EXPECT_EQ(WaitFinished(100, reg::kStsFailed) & ~reg::kStsInUse, reg::kStsFailed);
  Write(reg::kHstCnt, 0);
  // Other protocols do not consume it.
  controller().Arm(FaultKind::kByteTimeout, 1, 0);
  Write(reg::kHstSts, 0xFF);
  EXPECT_EQ(WriteWord(1, 1), reg::kStsIntr);
  EXPECT_EQ(controller().faults().remaining(FaultKind::kByteTimeout), 1U);
}

TEST_F(FaultTest, BlockCountReplacesTheAnnouncedCountAndTheDeviceSuppliesTheRest) {
  block->SetEntry(0x10, Bytes{1, 2, 3});
  struct Case {
    uint8_t announced;
    Bytes buffer_prefix;
  };
  const Case cases[] = {
      {10, {1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {0, {}},
      {40, Bytes(32, 0xFF)},  // only 32 are kept; the first three are the device's own
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int{c.announced});
    controller().Arm(FaultKind::kBlockCount, 1, c.announced);
    const uint8_t status = Run(reg::kProtoBlock, kBlock << 1 | 1, 0x10, 0, 0, reg::kAuxCtlE32b);
    EXPECT_EQ(status & ~reg::kStsInUse, reg::kStsIntr);
    EXPECT_EQ(Read(reg::kHstD0), c.announced);
    Bytes buffer;
    for (std::size_t i = 0; i < c.buffer_prefix.size(); ++i) {
      buffer.push_back(Read(reg::kHostBlockDb));
    }
    Bytes expected = c.buffer_prefix;
    if (c.announced == 40) {
      expected[0] = 1, expected[1] = 2, expected[2] = 3;
    }
    EXPECT_EQ(buffer, expected);
    Write(reg::kHstSts, 0xFF);
  }
  // Unarmed, the device's own count is back.
  EXPECT_EQ(Run(reg::kProtoBlock, kBlock << 1 | 1, 0x10, 0, 0, reg::kAuxCtlE32b) & ~reg::kStsInUse,
            reg::kStsIntr);
  EXPECT_EQ(Read(reg::kHstD0), 3);
}

TEST_F(FaultTest, BlockCountAlsoAppliesToTheBlockProcessCallReply) {
  controller().Arm(FaultKind::kBlockCount, 1, 13);
  Write(reg::kAuxCtl, reg::kAuxCtlE32b);
  (void)Read(reg::kHstCnt);
  Write(reg::kHostBlockDb, 0x42);
  EXPECT_EQ(
      Run(reg::kProtoBlockProcess, kBlock << 1 | 1, 0x11, 1, 0, reg::kAuxCtlE32b) & ~reg::kStsInUse,
      reg::kStsIntr);
  EXPECT_EQ(Read(reg::kHstD0), 13);
  EXPECT_EQ(Read(reg::kHostBlockDb), 0x42);  // the device's own reply byte
}

}  // namespace
}  // namespace kbolt::hw::testing
