// SMB_STS_IN_USE and SMB_STS_BUSY showing from each status read of a call on, on the
// scripted controller. Seen by the idle check they refuse the call. Later no agent that keeps
// to the semaphore can have taken it, since the driver holds its claim to the call's last
// write (AgentSweepTest shows that on the controller model); an agent that ignores the
// semaphore may still show these bits, and they neither end a wait early nor pass for a
// finished transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Protocol/SmbusHc.h"
#include "SmbusHostRegisters.h"
#include "tests/Support/ExecuteCall.h"
#include "tests/Support/ExecuteRun.h"

namespace kbolt::sweeps {
namespace {

using kbolt::fuzz::ExecuteCall;
using kbolt::fuzz::ExecuteRun;

struct Operation {
  const char *name;
  uint32_t operation;
  uint64_t length;
};

constexpr Operation kOperations[] = {
    {"QuickRead", EfiSmbusQuickRead, 0},
    {"QuickWrite", EfiSmbusQuickWrite, 0},
    {"ReceiveByte", EfiSmbusReceiveByte, 1},
    {"SendByte", EfiSmbusSendByte, 1},
    {"ReadByte", EfiSmbusReadByte, 1},
    {"MultiByteRead", EfiSmbusReadByte, 4},
    {"WriteByte", EfiSmbusWriteByte, 1},
    {"ReadWord", EfiSmbusReadWord, 2},
    {"WriteWord", EfiSmbusWriteWord, 2},
    {"ReadBlock", EfiSmbusReadBlock, 8},
    {"WriteBlock", EfiSmbusWriteBlock, 8},
    {"ProcessCall", EfiSmbusProcessCall, 2},
    {"BWBRProcessCall", EfiSmbusBWBRProcessCall, 4},
};

ExecuteCall CallFor(const Operation &op) {
  ExecuteCall call;
  call.SlaveAddress = 0x50;
  call.Command = 0x10;
  call.Operation = op.operation;
  call.Length = op.length;
  const bool quick = op.operation <= EfiSmbusQuickWrite;
  call.LengthNull = quick;
  call.BufferNull = quick;
  call.Buffer.resize(quick ? 0 : kbolt::fuzz::CallerBufferSize(op.operation, op.length, 0));
  for (size_t i = 0; i < call.Buffer.size(); i++) {
    call.Buffer[i] = static_cast<uint8_t>(0xC0 + i);
  }
  call.TscFrequency = 2500000000ULL;
  auto &script = call.Script;
  for (auto &attempt : script.Attempts) {
    attempt = {2, SMB_STS_DONE};
  }
  script.Data0 = 3;  // the block count of a block read or reply
  script.Data1 = 0x5A;
  for (size_t i = 0; i < 256; i++) {
    script.Block[i] = static_cast<uint8_t>(i + 1);
    script.BytePolls[i] = 1;
  }
  return call;
}

void ExpectSameOutcome(const ExecuteRun &clean, const ExecuteRun &claimed,
                       const ExecuteCall &call) {
  EXPECT_EQ(claimed.Status, clean.Status);
  if (clean.Length != nullptr) {
    EXPECT_EQ(*claimed.Length, *clean.Length);
  }
  if (clean.Buffer != nullptr && !call.Buffer.empty()) {
    EXPECT_EQ(std::memcmp(claimed.Buffer.get(), clean.Buffer.get(), call.Buffer.size()), 0);
  }
  EXPECT_EQ(claimed.Hardware->Starts(), clean.Hardware->Starts());
}

TEST(ClaimSweep, ControllerClaimedAtEachStatusRead) {
  for (const Operation &op : kOperations) {
    SCOPED_TRACE(op.name);
    const ExecuteCall call = CallFor(op);
    const ExecuteRun clean = kbolt::fuzz::RunExecute(call);
    kbolt::fuzz::CheckCall(call, clean);
    ASSERT_EQ(clean.Status, EFI_SUCCESS);
    const uint32_t reads = clean.Hardware->StatusReads();
    ASSERT_GE(reads, 2u);  // the idle check and at least one completion poll

    for (uint32_t from = 0; from < reads; from++) {
      SCOPED_TRACE("claimed from status read " + std::to_string(from));
      ExecuteCall claimed = call;
      claimed.Script.ClaimedFromStatusRead = from;
      const ExecuteRun run = kbolt::fuzz::RunExecute(claimed);
      if (from == 0) {
        // Seen by the idle check: refused, and no port was written, only the status read.
        EXPECT_EQ(run.Status, EFI_TIMEOUT);
        EXPECT_EQ(run.Hardware->Log().size(), 1u);
        EXPECT_EQ(run.Hardware->Starts(), 0u);
        continue;
      }
      ExpectSameOutcome(clean, run, call);
      kbolt::fuzz::CheckCall(claimed, run);
    }
  }
}

}  // namespace
}  // namespace kbolt::sweeps
