/*
 * Plays a second user of the SMBus controller that shares it with the driver through the IN_USE
 * semaphore. In one use, Claim leaves work of the chosen kind pending, Intact checks that nobody
 * disturbed it, and Finish completes it and releases the semaphore. In the other,
 * BeforeDriverAccess counts the driver's accesses and starts a read in the midst of them, which
 * Settle waits for and judges. Both work through the controller's registers and advance the shared
 * clock while they wait.
 */
#include "HostPlatform/Hardware/OtherAgent.h"

#include "HostPlatform/Hardware/PciFunction.h"
#include "HostPlatform/Hardware/SmbusController.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {

namespace {

// How long the agent lets the clock run between its status reads, and for how many reads:
// far longer than any transfer of a few bytes at 100 kHz.
constexpr uint64_t kAgentPollPs = 10 * kPicosPerMicro;
// 1000 polls of 10 us bound a wait to about 10 ms of virtual time, so a transfer that hangs cannot
// loop forever.
constexpr unsigned kAgentPollLimit = 1000;
// The address the DEV_ERR work reads: reserved by SMBus, so no device model answers it.
constexpr uint8_t kNobody = 0x00;

}  // namespace

bool OtherAgent::WaitFor(uint8_t bits) {
  for (unsigned poll = 0; poll < kAgentPollLimit; ++poll) {
    // Any one of the given bits ends the wait; callers that care which one read the status again.
    if ((controller_.ReadRegister(smbus::kHstSts) & bits) != 0) {
      return true;
    }
    clock_.Advance(kAgentPollPs);
  }
  return false;
}

void OtherAgent::Launch(uint8_t control) {
  // HOST_EN is merged into the current value, so I2C_EN and the other bits survive. Address and
  // command must already be written, since the START below launches the transfer with them.
  function_.Write(smbus::kCfgHostConfig, 1,
                  function_.Read8(smbus::kCfgHostConfig) | smbus::kHcfgHostEn);
  controller_.WriteRegister(smbus::kHstCnt, static_cast<uint8_t>(control | smbus::kCntStart));
}

bool OtherAgent::RunUntil(uint8_t control, uint8_t bits) {
  Launch(control);
  return WaitFor(bits);
}

bool OtherAgent::ClaimAndStartRead() {
  // This read is itself the claim: finding IN_USE clear takes the semaphore. When it is set, the
  // agent leaves without writing anything.
  if ((controller_.ReadRegister(smbus::kHstSts) & smbus::kStsInUse) != 0) {
    return false;
  }
  holding_ = true;
  claimed_ = true;
  // Device 0x50 gives 0x50 << 1 | 1 = 0xA1, the read form of the address.
  controller_.WriteRegister(smbus::kXmitSlva, static_cast<uint8_t>(device_ << 1 | 1));
  controller_.WriteRegister(smbus::kHstCmd, command_);
  Launch(smbus::kProtoByteData);
  return true;
}

void OtherAgent::BeforeDriverAccess() {
  if (!arriving_) {
    return;
  }
  const uint32_t index = accesses_++;
  // The index counts from 0, so arrive_at_ 0 claims before the first access. Using >= makes the
  // agent try again at each later access when the driver holds the semaphore; claimed_ stops it
  // after one success.
  if (!claimed_ && index >= arrive_at_) {
    ClaimAndStartRead();
  }
}

bool OtherAgent::Settle() {
  if (!arriving_) {
    return false;
  }
  // Cleared first, so accesses from here on are no longer counted.
  arriving_ = false;
  // The driver may have made too few accesses for the agent to arrive, or held the semaphore
  // throughout; the agent then gets its turn now.
  if (!claimed_ && !ClaimAndStartRead()) {
    return false;  // the driver left the semaphore taken
  }
  claimed_ = false;
  constexpr uint8_t kEnds =
      smbus::kStsIntr | smbus::kStsDevErr | smbus::kStsBusErr | smbus::kStsFailed;
  const bool ended = WaitFor(kEnds);
  const uint8_t status = controller_.ReadRegister(smbus::kHstSts);
  // Status and data are taken before the release below, after which another user could overwrite
  // them.
  result_ = controller_.ReadRegister(smbus::kHstD0);
  const bool held = holding_;
  holding_ = false;
  if (held) {
    controller_.WriteRegister(smbus::kHstSts, static_cast<uint8_t>(kEnds | smbus::kStsInUse));
  }
  // INTR must be the only end bit set: INTR together with DEV_ERR counts as a failure.
  return held && ended && (status & kEnds) == smbus::kStsIntr;
}

bool OtherAgent::Claim(uint8_t result) {
  if ((controller_.ReadRegister(smbus::kHstSts) & smbus::kStsInUse) != 0) {
    return false;
  }
  holding_ = true;
  waiting_ = true;
  result_ = result;
  const auto read_address = static_cast<uint8_t>(device_ << 1 | 1);
  switch (work_) {
    case AgentWork::kResultUnread:
      // No transfer runs for this kind; the value is simply planted in the data register for
      // Intact to compare.
      controller_.WriteRegister(smbus::kHstD0, result);
      break;
    case AgentWork::kI2cReadByteDone:
      controller_.WriteRegister(smbus::kXmitSlva, read_address);
      controller_.WriteRegister(smbus::kHstD1, command_);  // this protocol's command register
      // BYTE_DONE is left set, which holds the controller at byte 0 until Finish clears it.
      RunUntil(smbus::kProtoI2cRead, smbus::kStsByteDone);
      result_ = controller_.ReadRegister(smbus::kHostBlockDb);  // byte 0, read again at the end
      break;
    case AgentWork::kIntrPending:
      controller_.WriteRegister(smbus::kXmitSlva, read_address);
      controller_.WriteRegister(smbus::kHstCmd, command_);
      RunUntil(smbus::kProtoByteData, smbus::kStsIntr);
      result_ = controller_.ReadRegister(smbus::kHstD0);
      break;
    case AgentWork::kDevErrPending:
      controller_.WriteRegister(smbus::kXmitSlva, static_cast<uint8_t>(kNobody << 1 | 1));
      controller_.WriteRegister(smbus::kHstCmd, command_);
      // Nothing acknowledges this address, so the transfer ends in DEV_ERR, and that bit is all
      // Intact looks at for this kind.
      RunUntil(smbus::kProtoByteData, smbus::kStsDevErr);
      break;
    case AgentWork::kI2cEnabled:
      function_.Write(smbus::kCfgHostConfig, 1,
                      function_.Read8(smbus::kCfgHostConfig) | smbus::kHcfgI2cEn);
      controller_.WriteRegister(smbus::kHstD0, result);
      break;
  }
  return true;
}

bool OtherAgent::Intact() {
  const uint8_t status = controller_.ReadRegister(smbus::kHstSts);
  switch (work_) {
    case AgentWork::kResultUnread:
      return controller_.ReadRegister(smbus::kHstD0) == result_;
    case AgentWork::kI2cReadByteDone:
      // Had BYTE_DONE been cleared, the next byte would have been clocked in over byte 0.
      return (status & smbus::kStsByteDone) != 0 &&
             controller_.ReadRegister(smbus::kHostBlockDb) == result_;
    case AgentWork::kIntrPending:
      return (status & smbus::kStsIntr) != 0 && controller_.ReadRegister(smbus::kHstD0) == result_;
    case AgentWork::kDevErrPending:
      return (status & smbus::kStsDevErr) != 0;
    case AgentWork::kI2cEnabled:
      return (function_.Read8(smbus::kCfgHostConfig) & smbus::kHcfgI2cEn) != 0 &&
             controller_.ReadRegister(smbus::kHstD0) == result_;
  }
  return false;
}

bool OtherAgent::Finish() {
  const bool held = holding_;
  holding_ = false;
  waiting_ = false;
  // Checked before the steps below, which clear the very bits and settings that Intact looks for.
  const bool intact = Intact();
  if (work_ == AgentWork::kI2cReadByteDone) {
    // The byte after this one is the last: NAK it, stop, and take it.
    controller_.WriteRegister(smbus::kHstCnt,
                              static_cast<uint8_t>(smbus::kProtoI2cRead | smbus::kCntLastByte));
    // Clearing BYTE_DONE lets the next byte be clocked in, so LAST_BYTE has to be set before it.
    controller_.WriteRegister(smbus::kHstSts, smbus::kStsByteDone);
    WaitFor(smbus::kStsIntr);
    controller_.ReadRegister(smbus::kHostBlockDb);
    controller_.WriteRegister(smbus::kHstCnt, 0);
  }
  if (work_ == AgentWork::kI2cEnabled) {
    function_.Write(smbus::kCfgHostConfig, 1,
                    function_.Read8(smbus::kCfgHostConfig) & ~smbus::kHcfgI2cEn);
  }
  if (held) {
    // Its own status bits, and with them the semaphore.
    const uint8_t leftover = work_ == AgentWork::kResultUnread ? 0 : smbus::kStsWriteOneToClear;
    // kResultUnread launched no transfer and has no status bits of its own, so it writes back
    // IN_USE alone.
    controller_.WriteRegister(smbus::kHstSts, static_cast<uint8_t>(leftover | smbus::kStsInUse));
  }
  return intact;
}

}  // namespace kbolt::hw
