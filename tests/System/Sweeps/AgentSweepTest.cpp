// Another agent arriving at each register access of a call, on the strict controller model:
// it takes the semaphore the first moment it finds it free and starts a byte read of its
// own. The driver holds its claim from the idle check's status read to its last write, so
// the agent gets the semaphore either before the idle check (which then refuses the call,
// writing nothing) or after the call. Whatever the access, the driver writes no register
// while the agent holds IN_USE (the model's guest error), its call ends as it would alone,
// the agent's read completes with its device's byte, and the next call works.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HostPlatform/Hardware/BlockDevice.h"
#include "HostPlatform/Hardware/SensorDevice.h"
#include "SweepBoard.h"

namespace kbolt::sweeps {
namespace {

using kbolt::hw::FaultKind;

constexpr UINT8 kBlockTarget = 0x2C;
constexpr UINT8 kAgentDevice = 0x48;
constexpr UINT8 kAgentCommand = 0x07;
constexpr UINT8 kAgentByte = 0xC3;
constexpr uint32_t kAfterTheCall = UINT32_MAX;

struct Operation {
  const char *name;
  EFI_SMBUS_OPERATION operation;
  UINT8 device;
  UINTN length;
};

constexpr Operation kOperations[] = {
    {"QuickRead", EfiSmbusQuickRead, kEeprom, 0},
    {"QuickWrite", EfiSmbusQuickWrite, kEeprom, 0},
    {"ReceiveByte", EfiSmbusReceiveByte, kEeprom, 1},
    {"SendByte", EfiSmbusSendByte, kEeprom, 1},
    {"ReadByte", EfiSmbusReadByte, kEeprom, 1},
    {"MultiByteRead", EfiSmbusReadByte, kEeprom, 4},
    {"WriteByte", EfiSmbusWriteByte, kEeprom, 1},
    {"ReadWord", EfiSmbusReadWord, kEeprom, 2},
    {"WriteWord", EfiSmbusWriteWord, kEeprom, 2},
    {"ReadBlock", EfiSmbusReadBlock, kBlockTarget, 8},
    {"WriteBlock", EfiSmbusWriteBlock, kBlockTarget, 8},
    {"ProcessCall", EfiSmbusProcessCall, kBlockTarget, 2},
    {"BWBRProcessCall", EfiSmbusBWBRProcessCall, kBlockTarget, 4},
};

// What the call meets on the wire: nothing, one bus error (the retry), or a transfer that
// never ends by itself (the kill).
struct Trouble {
  const char *name;
  bool armed;
  FaultKind kind;
  uint32_t value;
};

constexpr Trouble kTroubles[] = {
    {"healthy", false, FaultKind::kBusError, 0},
    {"one bus error", true, FaultKind::kBusError, 0},
    {"hang", true, FaultKind::kHang, 0},
    {"byte 2 never comes", true, FaultKind::kByteTimeout, 2},
};

struct Outcome {
  EFI_STATUS status = EFI_SUCCESS;
  UINTN length = 0;
  std::array<UINT8, 32> buffer{};
  uint32_t accesses = 0;
};

class AgentRun {
 public:
  AgentRun() {
    auto sensor = std::make_unique<kbolt::hw::SensorDevice>();
    sensor->set_reg(kAgentCommand, 0x5A00 | kAgentByte);
    sweep_.machine.bus(0).Attach(kAgentDevice, std::move(sensor));
    auto block = std::make_unique<kbolt::hw::BlockDevice>();
    const UINT8 entry[] = {0x11, 0x22, 0x33};
    block->SetEntry(0x10, entry);
    sweep_.machine.bus(0).Attach(kBlockTarget, std::move(block));
    booted_ = sweep_.Boot() == EFI_SUCCESS;
  }

  // The call with the agent arriving at access `arrival`, and the agent settled after it.
  Outcome Call(const Operation &op, const Trouble &trouble, uint32_t arrival) {
    EXPECT_TRUE(booted_);
    kbolt::hw::SmbusController &controller = sweep_.machine.controller(0);
    controller.other_agent().Assign(kbolt::hw::AgentWork::kIntrPending, kAgentDevice,
                                    kAgentCommand);
    // An agent arriving first would meet the fault in its own transfer; the driver, refused,
    // starts none.
    if (trouble.armed && arrival != 0) {
      controller.Arm(trouble.kind, 1, trouble.value);
    }
    EFI_SMBUS_HC_PROTOCOL *smbus = sweep_.firmware->SmbusProtocol();
    sweep_.machine.BeginCall();
    controller.other_agent().ArriveAt(arrival);
    Outcome out;
    out.length = op.length;
    for (size_t i = 0; i < out.buffer.size(); i++) {
      out.buffer[i] = static_cast<UINT8>(0xC0 + i);
    }
    const bool quick = op.operation <= EfiSmbusQuickWrite;
    out.status =
        smbus->Execute(smbus, EFI_SMBUS_DEVICE_ADDRESS{op.device}, 0x10, op.operation, FALSE,
                       quick ? nullptr : &out.length, quick ? nullptr : out.buffer.data());
    out.accesses = controller.other_agent().accesses();
    EXPECT_TRUE(controller.other_agent().Settle()) << "the agent never got its transfer done";
    EXPECT_EQ(controller.other_agent().result(), kAgentByte) << "the agent read another byte";
    controller.faults().Clear();

    // Nothing is left wedged: the next call runs.
    EXPECT_EQ(sweep_.QuickWrite(), EFI_SUCCESS) << "the call after left the controller unusable";
    EXPECT_TRUE(sweep_.complaints.lines.empty()) << "first: " << sweep_.complaints.first();
    return out;
  }

 private:
  SweepBoard sweep_;
  bool booted_ = false;
};

void ExpectSame(const Outcome &alone, const Outcome &met) {
  EXPECT_EQ(met.status, alone.status);
  EXPECT_EQ(met.length, alone.length);
  EXPECT_EQ(std::memcmp(met.buffer.data(), alone.buffer.data(), met.buffer.size()), 0);
}

// The indices to sweep: all of them, but for the completion wait of a hung transfer, whose
// 100000 polls are alike; there the first and last accesses.
std::vector<uint32_t> Arrivals(const Trouble &trouble, uint32_t accesses) {
  std::vector<uint32_t> arrivals;
  for (uint32_t index = 0; index <= accesses; index++) {
    if (trouble.kind != FaultKind::kHang || !trouble.armed || index < 20 || index + 20 > accesses) {
      arrivals.push_back(index);
    }
  }
  return arrivals;
}

TEST(AgentSweep, NoWriteWhileTheAgentHoldsTheControllerAtAnyAccess) {
  for (const Trouble &trouble : kTroubles) {
    for (const Operation &op : kOperations) {
      const bool streams = op.operation == EfiSmbusReadByte && op.length > 1;
      if (trouble.kind == FaultKind::kByteTimeout && trouble.armed && !streams) {
        continue;  // only the multi-byte read waits byte by byte
      }
      if (trouble.kind == FaultKind::kHang && trouble.armed && op.operation != EfiSmbusReadWord &&
          op.operation != EfiSmbusQuickWrite) {
        continue;  // each of these runs a full completion wait
      }
      SCOPED_TRACE(std::string(op.name) + ", " + trouble.name);
      const Outcome alone = AgentRun().Call(op, trouble, kAfterTheCall);
      ASSERT_GE(alone.accesses, 3u);
      if (trouble.armed && trouble.kind != FaultKind::kBusError) {
        EXPECT_EQ(alone.status, EFI_TIMEOUT);
      }
      for (const uint32_t arrival : Arrivals(trouble, alone.accesses)) {
        SCOPED_TRACE("agent arrives at access " + std::to_string(arrival));
        const Outcome met = AgentRun().Call(op, trouble, arrival);
        if (arrival == 0) {
          // Taken before the idle check: refused, the status read the only access.
          EXPECT_EQ(met.status, EFI_TIMEOUT);
          EXPECT_EQ(met.accesses, 1u);
          continue;
        }
        ExpectSame(alone, met);
        if (::testing::Test::HasFailure()) {
          return;  // one index is enough to read; the rest would repeat it
        }
      }
    }
  }
}

}  // namespace
}  // namespace kbolt::sweeps
