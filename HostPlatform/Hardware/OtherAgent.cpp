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
constexpr unsigned kAgentPollLimit = 1000;
// The address the DEV_ERR work reads: reserved by SMBus, so no device model answers it.
constexpr uint8_t kNobody = 0x00;

}  // namespace

bool OtherAgent::WaitFor(uint8_t bits) {
  for (unsigned poll = 0; poll < kAgentPollLimit; ++poll) {
    if ((controller_.Read(smbus::kHstSts) & bits) != 0) {
      return true;
    }
    clock_.Advance(kAgentPollPs);
  }
  return false;
}

bool OtherAgent::RunUntil(uint8_t control, uint8_t bits) {
  function_.Write(smbus::kCfgHostConfig, 1,
                  function_.Read8(smbus::kCfgHostConfig) | smbus::kHcfgHostEn);
  controller_.Write(smbus::kHstCnt, static_cast<uint8_t>(control | smbus::kCntStart));
  return WaitFor(bits);
}

bool OtherAgent::Claim(uint8_t result) {
  if ((controller_.Read(smbus::kHstSts) & smbus::kStsInUse) != 0) {
    return false;
  }
  holding_ = true;
  waiting_ = true;
  result_ = result;
  const auto read_address = static_cast<uint8_t>(device_ << 1 | 1);
  switch (work_) {
    case AgentWork::kResultUnread:
      controller_.Write(smbus::kHstD0, result);
      break;
    case AgentWork::kI2cReadByteDone:
      controller_.Write(smbus::kXmitSlva, read_address);
      controller_.Write(smbus::kHstD1, command_);  // this protocol's command register
      RunUntil(smbus::kProtoI2cRead, smbus::kStsByteDone);
      result_ = controller_.Read(smbus::kHostBlockDb);  // byte 0, read again at the end
      break;
    case AgentWork::kIntrPending:
      controller_.Write(smbus::kXmitSlva, read_address);
      controller_.Write(smbus::kHstCmd, command_);
      RunUntil(smbus::kProtoByteData, smbus::kStsIntr);
      result_ = controller_.Read(smbus::kHstD0);
      break;
    case AgentWork::kDevErrPending:
      controller_.Write(smbus::kXmitSlva, static_cast<uint8_t>(kNobody << 1 | 1));
      controller_.Write(smbus::kHstCmd, command_);
      RunUntil(smbus::kProtoByteData, smbus::kStsDevErr);
      break;
    case AgentWork::kI2cEnabled:
      function_.Write(smbus::kCfgHostConfig, 1,
                      function_.Read8(smbus::kCfgHostConfig) | smbus::kHcfgI2cEn);
      controller_.Write(smbus::kHstD0, result);
      break;
  }
  return true;
}

bool OtherAgent::Intact() {
  const uint8_t status = controller_.Read(smbus::kHstSts);
  switch (work_) {
    case AgentWork::kResultUnread:
      return controller_.Read(smbus::kHstD0) == result_;
    case AgentWork::kI2cReadByteDone:
      // Had BYTE_DONE been cleared, the next byte would have been clocked in over byte 0.
      return (status & smbus::kStsByteDone) != 0 &&
             controller_.Read(smbus::kHostBlockDb) == result_;
    case AgentWork::kIntrPending:
      return (status & smbus::kStsIntr) != 0 && controller_.Read(smbus::kHstD0) == result_;
    case AgentWork::kDevErrPending:
      return (status & smbus::kStsDevErr) != 0;
    case AgentWork::kI2cEnabled:
      return (function_.Read8(smbus::kCfgHostConfig) & smbus::kHcfgI2cEn) != 0 &&
             controller_.Read(smbus::kHstD0) == result_;
  }
  return false;
}

bool OtherAgent::Finish() {
  const bool held = holding_;
  holding_ = false;
  waiting_ = false;
  const bool intact = Intact();
  if (work_ == AgentWork::kI2cReadByteDone) {
    // The byte after this one is the last: NAK it, stop, and take it.
    controller_.Write(smbus::kHstCnt,
                      static_cast<uint8_t>(smbus::kProtoI2cRead | smbus::kCntLastByte));
    controller_.Write(smbus::kHstSts, smbus::kStsByteDone);
    WaitFor(smbus::kStsIntr);
    controller_.Read(smbus::kHostBlockDb);
    controller_.Write(smbus::kHstCnt, 0);
  }
  if (work_ == AgentWork::kI2cEnabled) {
    function_.Write(smbus::kCfgHostConfig, 1,
                    function_.Read8(smbus::kCfgHostConfig) & ~smbus::kHcfgI2cEn);
  }
  if (held) {
    // Its own status bits, and with them the semaphore.
    const uint8_t leftover = work_ == AgentWork::kResultUnread ? 0 : smbus::kStsWriteOneToClear;
    controller_.Write(smbus::kHstSts, static_cast<uint8_t>(leftover | smbus::kStsInUse));
  }
  return intact;
}

}  // namespace kbolt::hw
