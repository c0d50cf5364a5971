/*
 * Plays an SMBus host controller from a script and aborts through Finding as soon as the driver
 * breaks a bound. Byte-wide port accesses pass through Offset, which turns the port into a
 * register offset, and status reads go on to ReadStatus, whose answer depends on Phase_. A START
 * write moves the phase to Completing, the scripted number of polls moves it to Ended, and a KILL
 * write moves it to Killed. Byte-wide port accesses and configuration accesses reset the counter
 * that ReadTsc checks, so it bounds only the waits between them.
 */
#include "tests/Support/ScriptedController.h"

#include "Smbus/Controller/SmbusTransaction.h"
#include "Smbus/Controller/SmbusWaitDone.h"
#include "SmbusHostRegisters.h"
#include "tests/Support/Finding.h"

namespace kbolt::fuzz {

namespace {

// Large enough that every delay the driver makes ends after a few readings, so the fuzzer
// spends its time on the driver's decisions rather than on busy-waits.
constexpr uint64_t kTicksPerClockRead = uint64_t{1} << 16;
// No delay of the transaction path needs more readings than this between two register
// accesses; more means a wait that does not end.
constexpr uint64_t kClockReadsWithoutIo = uint64_t{1} << 22;

constexpr bool IsUsedRegister(uint8_t Offset) {
  switch (Offset) {
    case SMB_STATUS:
    case SMB_CONTROL:
    case SMB_COMMAND:
    case SMB_ADDRESS:
    case SMB_DATA0:
    case SMB_DATA1:
    case SMB_BLOCK_DATA:
    case SMB_AUX_STATUS:
    case SMB_AUX_CONTROL:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The subtraction wraps in 16 bits, so a port below the base fails the window check too: with a
// base of 0xEFA0, port 0xEF9F gives offset 0xFFFF.
uint8_t ScriptedController::Offset(UINT16 Port) const {
  const uint16_t Base = static_cast<uint16_t>(Script_.IoBaseRegister & SMB_IO_BASE_MASK);
  const uint16_t Offset = static_cast<uint16_t>(Port - Base);
  Require(Offset < SMB_IO_WINDOW_SIZE, "port access outside the controller's I/O window");
  Require(IsUsedRegister(static_cast<uint8_t>(Offset)), "access to an unused controller register");
  return static_cast<uint8_t>(Offset);
}

uint8_t ScriptedController::ReadStatus() {
  // Picked before either counter moves, so successive polls of a wait cycle through the four
  // filler values.
  const uint8_t Filler = Script_.Filler[(Polls_ + BytePolls_) % 4];
  switch (Phase_) {
    case Phase::BeforeStart:
      return Script_.IdleStatus;
    case Phase::Completing: {
      Polls_++;
      Require(Polls_ <= SMB_POLL_LIMIT, "completion wait polled past its limit");
      const AttemptScript &Attempt = Script_.Attempts[Starts_ - 1];
      // PollsBeforeEnd counts the unfinished answers: with 2, the first two polls show filler and
      // the third returns EndStatus.
      if (Attempt.PollsBeforeEnd != kNever && Polls_ > Attempt.PollsBeforeEnd) {
        Phase_ = Phase::Ended;
        return Attempt.EndStatus;
      }
      // The finishing bits are stripped because the filler is arbitrary script data and could
      // otherwise end the wait before its scripted poll.
      return static_cast<uint8_t>(Filler & ~SMB_STS_FINISHED_MASK);
    }
    case Phase::Ended: {
      // Only the byte waits of the multi-byte read look at the status after the end.
      BytePolls_++;
      Require(BytePolls_ <= SMB_BYTE_POLL_LIMIT, "byte wait polled past its limit");
      // Entry 0 serves the wait before the first BYTE_DONE write and the one after it; the second
      // write selects entry 1.
      const uint32_t Byte = ByteDoneWrites_ == 0 ? 0 : ByteDoneWrites_ - 1;
      const uint8_t Needed = Script_.BytePolls[Byte % 256];
      if (Needed < SMB_BYTE_POLL_LIMIT && BytePolls_ > Needed) {
        return static_cast<uint8_t>(Filler | SMB_STS_BYTE_DONE);
      }
      return static_cast<uint8_t>(Filler & ~SMB_STS_BYTE_DONE);
    }
    case Phase::Killed:
      return SMB_STS_FAILED;
  }
  return 0xFF;
}

UINT8 ScriptedController::PortRead8(UINT16 Port) {
  TouchedIo();
  const uint8_t Register = Offset(Port);
  uint8_t Value = 0;
  switch (Register) {
    case SMB_STATUS:
      Value = ReadStatus();
      // The claim bits are laid over whatever the phase answered. A START does not reset this
      // counter, so a claim that has begun holds through later attempts.
      if (StatusReads_++ >= Script_.ClaimedFromStatusRead) {
        Value |= SMB_STS_IN_USE | SMB_STS_BUSY;
      }
      break;
    case SMB_CONTROL:
      // The start bit reads back as 0, as on the hardware: writing back a value read never
      // starts a transfer. Nobody but the driver writes KILL, so it reads back clear too.
      Value = static_cast<uint8_t>(Script_.Control & ~(SMB_CTL_START | SMB_CTL_KILL));
      break;
    case SMB_DATA0:
      Value = Script_.Data0;
      break;
    case SMB_DATA1:
      Value = Script_.Data1;
      break;
    case SMB_BLOCK_DATA:
      Require(BlockIndex_ < 256, "more block bytes read than any transfer carries");
      Value = Script_.Block[BlockIndex_++];
      break;
    case SMB_AUX_STATUS:
      Value = Script_.AuxStatus;
      break;
    default:
      Value = 0;
      break;
  }
  Log_.push_back({false, Register, Value});
  return Value;
}

VOID ScriptedController::PortWrite8(UINT16 Port, UINT8 Value) {
  TouchedIo();
  const uint8_t Register = Offset(Port);
  Log_.push_back({true, Register, Value});
  if (Register == SMB_CONTROL && (Value & SMB_CTL_KILL) != 0) {
    Require(Phase_ != Phase::BeforeStart, "KILL written with no transfer started");
    Kills_++;
    Phase_ = Phase::Killed;
  }
  // KILL is handled first, so a value with both bits set ends in Completing. Clearing the counters
  // gives each attempt its own poll limits and lets the block be read from byte 0 again.
  if (Register == SMB_CONTROL && (Value & SMB_CTL_START) != 0) {
    Starts_++;
    Require(Starts_ <= SMB_MAX_ATTEMPTS, "more transfers started than attempts allowed");
    Phase_ = Phase::Completing;
    Polls_ = 0;
    ByteDoneWrites_ = 0;
    BytePolls_ = 0;
    BlockIndex_ = 0;
  }
  // Only a write of exactly SMB_STS_BYTE_DONE after the end acknowledges a byte; it opens the next
  // byte wait with a fresh poll count.
  if (Register == SMB_STATUS && Value == SMB_STS_BYTE_DONE && Phase_ == Phase::Ended) {
    ByteDoneWrites_++;
    BytePolls_ = 0;
  }
}

UINT32 ScriptedController::PortRead32(UINT16) {
  Finding("32-bit port read on the SMBus path");
}

UINT32 ScriptedController::MmioRead(UINTN Address, UINT32 Width) {
  TouchedIo();
  // An address below ConfigBase wraps to a huge offset and ends in the Finding, as does a known
  // register read with the wrong width.
  const uint64_t Offset = Address - Script_.ConfigBase;
  if (Offset == SMB_CFG_IO_BASE && Width == 32) {
    return Script_.IoBaseRegister;
  }
  if (Offset == SMB_CFG_COMMAND && Width == 8) {
    return CfgCommand_;
  }
  if (Offset == SMB_CFG_HOST_CONFIG && Width == 8) {
    return CfgHostConfig_;
  }
  Finding("configuration read outside the SMBus function's three registers");
}

VOID ScriptedController::MmioWrite(UINTN Address, UINT32 Width, UINT32 Value) {
  TouchedIo();
  MmioWrites_++;
  const uint64_t Offset = Address - Script_.ConfigBase;
  Require(Width == 8, "configuration write wider than a byte");
  if (Offset == SMB_CFG_COMMAND) {
    CfgCommand_ = static_cast<uint8_t>(Value);
  } else if (Offset == SMB_CFG_HOST_CONFIG) {
    CfgHostConfig_ = static_cast<uint8_t>(Value);
  } else {
    Finding("configuration write outside the command and host configuration registers");
  }
}

UINT64 ScriptedController::ReadTsc() {
  // Each reading is worth 65536 ticks, so a delay of 1,000,000 ticks ends after about 16 readings,
  // far below the limit. Pause also moves the time on but is not counted here.
  ClockReadsSinceIo_++;
  Require(ClockReadsSinceIo_ <= kClockReadsWithoutIo, "a delay that does not end");
  Tsc_ += kTicksPerClockRead;
  return Tsc_;
}

VOID ScriptedController::Pause() {
  Tsc_ += kTicksPerClockRead;
}

}  // namespace kbolt::fuzz
