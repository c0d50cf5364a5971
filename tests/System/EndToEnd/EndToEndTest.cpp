// The image entry booted on the simulated board, the protocol found the way SMM code finds
// it, and every operation run against the three device kinds: each result follows from the
// devices' contents alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Guid/TscFrequency.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/EepromDevice.h"
#include "HostPlatform/Hardware/Machine.h"
#include "HostPlatform/Hardware/SensorDevice.h"
#include "Protocol/SmbusHc.h"
#include "tests/Support/ComplaintLog.h"

namespace {

using kbolt::fw::Firmware;
using kbolt::fw::MachineHardware;
using kbolt::hw::BlockDevice;
using kbolt::hw::EepromDevice;
using kbolt::hw::FaultKind;
using kbolt::hw::Machine;
using kbolt::hw::SensorDevice;

constexpr UINT8 kEeprom = 0x50;
constexpr UINT8 kBlock = 0x10;
constexpr UINT8 kSensor = 0x18;
constexpr UINT8 kPlainSensor = 0x19;  // no PEC support
constexpr UINT8 kNobody = 0x33;

struct Result {
  EFI_STATUS status;
  UINTN length;
  std::array<UINT8, 256> buffer;
};

class EndToEnd : public ::testing::Test {
 protected:
  // Whatever a test does, the driver may neither misuse the firmware stand-ins nor do what
  // the hardware does not allow.
  void TearDown() override {
    EXPECT_TRUE(firmware_.misuses().empty()) << "first misuse: " << firmware_.misuses().front();
    EXPECT_TRUE(complaints_.lines.empty()) << "first complaint: " << complaints_.first();
  }

  void SetUp() override {
    machine_.SetComplaintSink(&complaints_);
    for (unsigned i = 0; i < eeprom_.size(); i++) {
      eeprom_[i] = static_cast<UINT8>(i * 7 + 3);
    }
    ASSERT_EQ(machine_.bus(0).Attach(kEeprom, std::make_unique<EepromDevice>(256, eeprom_)),
              kbolt::hw::AttachResult::kOk);
    ASSERT_EQ(machine_.bus(0).Attach(kBlock, std::make_unique<BlockDevice>(true)),
              kbolt::hw::AttachResult::kOk);
    const std::array<uint16_t, 8> words = {0x0001, 0x0000, 0x0000, 0x0000,
                                           0x0000, 0xC280, 0x1054, 0x2203};
    ASSERT_EQ(machine_.bus(0).Attach(kSensor, std::make_unique<SensorDevice>(true, words)),
              kbolt::hw::AttachResult::kOk);
    ASSERT_EQ(machine_.bus(0).Attach(kPlainSensor, std::make_unique<SensorDevice>(false, words)),
              kbolt::hw::AttachResult::kOk);
    ASSERT_EQ(firmware_.Boot(), EFI_SUCCESS);
    VOID *interface = nullptr;
    ASSERT_EQ(firmware_.smst()->SmmLocateProtocol(&gEfiSmmSmbusProtocolGuid, nullptr, &interface),
              EFI_SUCCESS);
    smbus_ = static_cast<EFI_SMBUS_HC_PROTOCOL *>(interface);
    ASSERT_NE(smbus_, nullptr);
  }

  Result Execute(UINT8 address, UINTN command, EFI_SMBUS_OPERATION operation, BOOLEAN pec,
                 UINTN length, std::vector<UINT8> data = {}) {
    Result result{};
    std::copy(data.begin(), data.end(), result.buffer.begin());
    result.length = length;
    EFI_SMBUS_DEVICE_ADDRESS device{};
    device.SmbusDeviceAddress = address;
    machine_.BeginCall();
    result.status = smbus_->Execute(smbus_, device, command, operation, pec, &result.length,
                                    result.buffer.data());
    return result;
  }

  EFI_STATUS Quick(UINT8 address, EFI_SMBUS_OPERATION operation) {
    EFI_SMBUS_DEVICE_ADDRESS device{};
    device.SmbusDeviceAddress = address;
    machine_.BeginCall();
    return smbus_->Execute(smbus_, device, 0, operation, FALSE, nullptr, nullptr);
  }

  std::array<uint8_t, 256> eeprom_{};
  kbolt::test::ComplaintLog complaints_;
  Machine machine_;
  MachineHardware hardware_{machine_};
  Firmware firmware_{{}, &hardware_};
  EFI_SMBUS_HC_PROTOCOL *smbus_ = nullptr;
};

TEST_F(EndToEnd, BootMeasuresTheTscAndPublishesIt) {
  const auto *published =
      static_cast<const UINT64 *>(firmware_.ConfigurationTable(gTscFrequencyTableGuid));
  ASSERT_NE(published, nullptr);
  // Measured against the PM timer over one millisecond of virtual time: within a few
  // parts per thousand of the board's 2.5 GHz.
  EXPECT_NEAR(static_cast<double>(*published), 2.5e9, 2.5e9 * 0.005);
}

TEST_F(EndToEnd, QuickCommandsFindOnlyPresentDevices) {
  EXPECT_EQ(Quick(kEeprom, EfiSmbusQuickWrite), EFI_SUCCESS);
  EXPECT_EQ(Quick(kEeprom, EfiSmbusQuickRead), EFI_SUCCESS);
  EXPECT_EQ(Quick(kNobody, EfiSmbusQuickWrite), EFI_DEVICE_ERROR);
  EXPECT_EQ(Quick(kNobody, EfiSmbusQuickRead), EFI_DEVICE_ERROR);
}

TEST_F(EndToEnd, EepromBytesWordsAndMultiByteReadsFollowItsContents) {
  Result byte = Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1);
  ASSERT_EQ(byte.status, EFI_SUCCESS);
  EXPECT_EQ(byte.buffer[0], eeprom_[0x10]);

  Result word = Execute(kEeprom, 0x30, EfiSmbusReadWord, FALSE, 2);
  ASSERT_EQ(word.status, EFI_SUCCESS);
  EXPECT_EQ(word.length, 2u);
  EXPECT_EQ(word.buffer[0], eeprom_[0x30]);
  EXPECT_EQ(word.buffer[1], eeprom_[0x31]);

  Result run = Execute(kEeprom, 0x40, EfiSmbusReadByte, FALSE, 8);
  ASSERT_EQ(run.status, EFI_SUCCESS);
  EXPECT_EQ(run.length, 8u);
  for (unsigned i = 0; i < 8; i++) {
    EXPECT_EQ(run.buffer[i], eeprom_[0x40 + i]) << "byte " << i;
  }
  EXPECT_EQ(run.buffer[8], 0) << "nothing past the bytes asked for";

  // The whole device in one multi-byte read, wrapping at its end.
  Result all = Execute(kEeprom, 0x80, EfiSmbusReadByte, FALSE, 256);
  ASSERT_EQ(all.status, EFI_SUCCESS);
  for (unsigned i = 0; i < 256; i++) {
    ASSERT_EQ(all.buffer[i], eeprom_[(0x80 + i) % 256]) << "byte " << i;
  }
}

TEST_F(EndToEnd, EepromWritesReadBackAndMoveItsPointer) {
  ASSERT_EQ(Execute(kEeprom, 0x20, EfiSmbusWriteByte, FALSE, 1, {0xAB}).status, EFI_SUCCESS);
  EXPECT_EQ(Execute(kEeprom, 0x20, EfiSmbusReadByte, FALSE, 1).buffer[0], 0xAB);

  ASSERT_EQ(Execute(kEeprom, 0x60, EfiSmbusWriteWord, FALSE, 2, {0x34, 0x12}).status, EFI_SUCCESS);
  Result word = Execute(kEeprom, 0x60, EfiSmbusReadWord, FALSE, 2);
  EXPECT_EQ(word.buffer[0], 0x34);
  EXPECT_EQ(word.buffer[1], 0x12);

  // The word read left the pointer at 0x62; a receive byte reads there and moves on.
  Result next = Execute(kEeprom, 0, EfiSmbusReceiveByte, FALSE, 1);
  ASSERT_EQ(next.status, EFI_SUCCESS);
  EXPECT_EQ(next.buffer[0], eeprom_[0x62]);
  // A send byte is a pointer write to this device.
  ASSERT_EQ(Execute(kEeprom, 0, EfiSmbusSendByte, FALSE, 1, {0x05}).status, EFI_SUCCESS);
  EXPECT_EQ(Execute(kEeprom, 0, EfiSmbusReceiveByte, FALSE, 1).buffer[0], eeprom_[0x05]);
}

TEST_F(EndToEnd, BlockDeviceStoresBlocksAndAnswersProcessCalls) {
  const std::vector<UINT8> block = {0xDE, 0xAD, 0xBE, 0xEF, 0x42};
  for (BOOLEAN pec : {FALSE, TRUE}) {
    SCOPED_TRACE(pec ? "with PEC" : "without PEC");
    ASSERT_EQ(Execute(kBlock, 0x01, EfiSmbusWriteBlock, pec, block.size(), block).status,
              EFI_SUCCESS);
    Result read = Execute(kBlock, 0x01, EfiSmbusReadBlock, pec, 32);
    ASSERT_EQ(read.status, EFI_SUCCESS);
    ASSERT_EQ(read.length, block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), read.buffer.begin()));

    Result call = Execute(kBlock, 0x02, EfiSmbusProcessCall, pec, 2, {0x34, 0x12});
    ASSERT_EQ(call.status, EFI_SUCCESS);
    EXPECT_EQ(call.buffer[0], 0xCB);  // 0x1234 ^ 0xFFFF
    EXPECT_EQ(call.buffer[1], 0xED);

    Result reverse = Execute(kBlock, 0x03, EfiSmbusBWBRProcessCall, pec, 4, {1, 2, 3, 4});
    ASSERT_EQ(reverse.status, EFI_SUCCESS);
    EXPECT_EQ(reverse.length, 4u);
    EXPECT_EQ((std::vector<UINT8>(reverse.buffer.begin(), reverse.buffer.begin() + 4)),
              (std::vector<UINT8>{4, 3, 2, 1}));
  }
}

// SMBus has no empty block: a device that announces none broke the protocol.
TEST_F(EndToEnd, BlockReadOfAnEmptyCommandIsADeviceError) {
  Result read = Execute(kBlock, 0x77, EfiSmbusReadBlock, FALSE, 8);
  EXPECT_EQ(read.status, EFI_DEVICE_ERROR);
  EXPECT_EQ(read.length, 8u);
}

TEST_F(EndToEnd, SensorWordsWithPecAndAWrongPecIsACrcError) {
  Result temperature = Execute(kSensor, 0x05, EfiSmbusReadWord, TRUE, 2);
  ASSERT_EQ(temperature.status, EFI_SUCCESS);
  EXPECT_EQ(temperature.buffer[0], 0x80);
  EXPECT_EQ(temperature.buffer[1], 0xC2);

  ASSERT_EQ(Execute(kSensor, 0x02, EfiSmbusWriteWord, TRUE, 2, {0x60, 0x05}).status, EFI_SUCCESS);
  Result limit = Execute(kSensor, 0x02, EfiSmbusReadWord, FALSE, 2);
  EXPECT_EQ(limit.buffer[0], 0x60);
  EXPECT_EQ(limit.buffer[1], 0x05);

  // A device without PEC sends no check byte; what the controller takes for one is wrong.
  EXPECT_EQ(Execute(kPlainSensor, 0x05, EfiSmbusReadWord, TRUE, 2).status, EFI_CRC_ERROR);
  EXPECT_EQ(Execute(kPlainSensor, 0x05, EfiSmbusReadWord, FALSE, 2).status, EFI_SUCCESS);
}

TEST_F(EndToEnd, ControllerFaultsBecomeStatusesAndTheNextCallWorks) {
  struct Case {
    FaultKind fault;
    EFI_STATUS expected;
  } cases[] = {
      {FaultKind::kDeviceError, EFI_DEVICE_ERROR},
      {FaultKind::kCrcError, EFI_CRC_ERROR},
      {FaultKind::kBusy, EFI_TIMEOUT},
      {FaultKind::kInUse, EFI_TIMEOUT},
      {FaultKind::kHang, EFI_TIMEOUT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    machine_.controller(0).Arm(c.fault, 1);
    EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, c.expected);
    Result after = Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1);
    EXPECT_EQ(after.status, EFI_SUCCESS);
    EXPECT_EQ(after.buffer[0], eeprom_[0x10]);
  }
  // A byte of the multi-byte read that never comes: that transfer is killed too.
  machine_.controller(0).Arm(FaultKind::kByteTimeout, 1, 2);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 4).status, EFI_TIMEOUT);
  Result after = Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 4);
  EXPECT_EQ(after.status, EFI_SUCCESS);
  EXPECT_EQ(after.buffer[3], eeprom_[0x13]);
  // Two bus errors are retried away; a third is the end of the call.
  machine_.controller(0).Arm(FaultKind::kBusError, 2);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_SUCCESS);
  machine_.controller(0).Arm(FaultKind::kBusError, 3);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_DEVICE_ERROR);
}

// Another agent (an OS driver the SMI interrupted) holds IN_USE with its result still
// unread in SMB_DATA0: the call is refused and leaves both the claim and the result alone;
// once the agent has read its result and let go, the next call works.
TEST_F(EndToEnd, AnotherAgentsClaimAndResultSurviveTheCall) {
  constexpr UINT8 kTheirResult = 0x3C;
  machine_.controller(0).Arm(FaultKind::kInUse, 1, kTheirResult);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_TIMEOUT);
  EXPECT_TRUE(machine_.controller(0).other_agent().holding());
  EXPECT_TRUE(machine_.controller(0).semaphore_taken());
  EXPECT_EQ(machine_.controller(0).data0(), kTheirResult);

  Result after = Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1);
  EXPECT_EQ(after.status, EFI_SUCCESS);
  EXPECT_EQ(after.buffer[0], eeprom_[0x10]);
  EXPECT_FALSE(machine_.controller(0).semaphore_taken());  // the driver's cleanup released its own
}

// SMBALERT# belongs to whoever handles the alert: no call clears its status bit, whether it
// succeeds, retries after a bus error, fails on the device or is given up and killed.
TEST_F(EndToEnd, AnAlertIsKeptForItsHandler) {
  machine_.controller(0).RaiseSmbAlert();
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_SUCCESS);
  machine_.controller(0).Arm(FaultKind::kBusError, 1);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_SUCCESS);
  EXPECT_EQ(Quick(kNobody, EfiSmbusQuickWrite), EFI_DEVICE_ERROR);
  machine_.controller(0).Arm(FaultKind::kHang, 1);
  EXPECT_EQ(Quick(kEeprom, EfiSmbusQuickWrite), EFI_TIMEOUT);
  EXPECT_EQ(machine_.controller(0).status_bits(), kbolt::hw::smbus::kStsSmbAlert);
  EXPECT_FALSE(machine_.controller(0).semaphore_taken());
}

// A base register nobody programmed (0, or 0 after the mask) would send every access to the
// legacy DMA controller, one of all ones is a function that is not there: no port is
// touched, nothing in configuration space is written, and the call says the device is
// absent. Once the base is back, calls work again.
TEST_F(EndToEnd, NoIoWindowTouchesNoPortAndFails) {
  struct Accesses : kbolt::hw::TraceSink {
    void OnPort(const kbolt::hw::PortAccess &) override { ports++; }
    void OnConfig(const kbolt::hw::ConfigAccess &access) override { config_writes += access.write; }
    unsigned ports = 0;
    unsigned config_writes = 0;
  };
  for (const uint32_t base : {0x00000000U, 0x00010001U, 0xFFFFFFFFU}) {
    SCOPED_TRACE(base);
    machine_.SetSmbusIoBase(0, base);
    Accesses accesses;
    machine_.SetTraceSink(&accesses);
    EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).status, EFI_DEVICE_ERROR);
    EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusQuickWrite, FALSE, 0).status, EFI_DEVICE_ERROR);
    machine_.SetTraceSink(nullptr);
    EXPECT_EQ(accesses.ports, 0u);
    EXPECT_EQ(accesses.config_writes, 0u);
  }
  machine_.SetSmbusIoBase(0, 0x0000EFA1);
  EXPECT_EQ(Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1).buffer[0], eeprom_[0x10]);
}

// Another agent holds IN_USE in the middle of its own work: an I2C read with a byte waiting
// (BYTE_DONE), a finished read (INTR), a failed one (DEV_ERR), I2C mode on. The refused call
// writes no port and clears no host configuration bit, so the agent finds all of it as it
// left it: its status bits, its host configuration and the byte it is about to read.
TEST_F(EndToEnd, ARefusedCallLeavesAnotherAgentsWorkAsItWas) {
  using kbolt::hw::AgentWork;
  struct Case {
    const char *name;
    AgentWork work;
    uint8_t status;  // the bits it left, besides HOST_BUSY and IN_USE
  } cases[] = {
      {"mid-I2C read, BYTE_DONE pending", AgentWork::kI2cReadByteDone, 0x80},
      {"INTR pending", AgentWork::kIntrPending, 0x02},
      {"DEV_ERR pending", AgentWork::kDevErrPending, 0x04},
      {"I2C enable set", AgentWork::kI2cEnabled, 0x00},
  };
  kbolt::hw::SmbusController &controller = machine_.controller(0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    controller.other_agent().Assign(c.work, kEeprom, 0x10);
    controller.Arm(FaultKind::kInUse, 1, 0x3C);
    machine_.BeginCall();  // the agent claims the controller and does its work
    ASSERT_TRUE(controller.other_agent().holding());
    ASSERT_EQ(controller.status_bits(), c.status);
    const uint8_t host_config = machine_.smbus_function(0).Read8(0x40);

    EFI_SMBUS_DEVICE_ADDRESS device{};
    device.SmbusDeviceAddress = kEeprom;
    UINTN length = 1;
    UINT8 byte = 0;
    EXPECT_EQ(smbus_->Execute(smbus_, device, 0x20, EfiSmbusReadByte, FALSE, &length, &byte),
              EFI_TIMEOUT);
    EXPECT_EQ(controller.status_bits(), c.status);
    EXPECT_EQ(machine_.smbus_function(0).Read8(0x40), host_config);
    if (c.work == AgentWork::kI2cReadByteDone || c.work == AgentWork::kIntrPending) {
      EXPECT_EQ(controller.other_agent().result(), eeprom_[0x10]);  // its byte 0
    }
    // Its byte, its result and its bits are where it left them; then it lets go.
    EXPECT_TRUE(controller.other_agent().Finish());
    EXPECT_FALSE(controller.semaphore_taken());

    Result after = Execute(kEeprom, 0x10, EfiSmbusReadByte, FALSE, 1);
    EXPECT_EQ(after.status, EFI_SUCCESS);
    EXPECT_EQ(after.buffer[0], eeprom_[0x10]);
  }
}

TEST_F(EndToEnd, OnlyExecuteDoesWork) {
  EFI_SMBUS_DEVICE_ADDRESS device{};
  EXPECT_EQ(smbus_->ArpDevice(smbus_, TRUE, nullptr, &device), EFI_UNSUPPORTED);
  UINTN length = 0;
  EFI_SMBUS_DEVICE_MAP *map = nullptr;
  EXPECT_EQ(smbus_->GetArpMap(smbus_, &length, &map), EFI_UNSUPPORTED);
  EXPECT_EQ(smbus_->Notify(smbus_, device, 0, nullptr), EFI_UNSUPPORTED);
}

}  // namespace
