// The register file of the SMBus host controller model: reset, the call windows, the
// registers' reads and writes with their side effects, and the moment a transfer's results
// become visible (the transfers themselves are SmbusProtocolEngine.cpp).
#include "HostPlatform/Hardware/SmbusController.h"

#include <algorithm>

namespace kbolt::hw {

using namespace smbus;

SmbusController::SmbusController(int instance, PciFunction &function, I2cBus &bus,
                                 VirtualClock &clock)
    : instance_(instance), function_(function), clock_(clock), wire_(bus, instance) {}

void SmbusController::set_trace(TraceSink *sink) {
  trace_ = sink;
  wire_.set_trace(sink);
}

void SmbusController::Reset() {
  // The stage must be tested before xfer_ is wiped, or the wire would never be let go. Armed
  // faults, sinks and the claim requirement survive a reset.
  if (xfer_.stage != Stage::kIdle) {
    wire_.Abandon(clock_.now_ps());
  }
  regs_ = Registers{};
  xfer_ = Transfer{};
  agent_.Forget();
}

void SmbusController::GuestError(const char *what, uint32_t value) {
  Complain(ComplaintKind::kGuestError, what, value);
}

void SmbusController::Unimplemented(const char *what, uint32_t value) {
  Complain(ComplaintKind::kUnimplemented, what, value);
}

void SmbusController::Complain(ComplaintKind kind, const char *what, uint32_t value) {
  // Without a sink the complaint is dropped; the register behaviour is the same either way.
  if (complaints_ != nullptr) {
    complaints_->OnComplaint(ModelComplaint{kind, instance_, what, value, clock_.now_ps()});
  }
}

void SmbusController::BeginCall() {
  // The fault window must open first, because in_use_now() is asked about the new call. An agent
  // already waiting from the previous window is not made to claim again; it finishes in the first
  // window without the fault.
  faults_.BeginCall();
  if (faults_.in_use_now()) {
    if (!agent_.waiting()) {
      agent_.Claim(faults_.in_use_result());
    }
  } else if (agent_.waiting() && !agent_.Finish()) {
    GuestError("another agent's result in HST_D0 was overwritten while it held IN_USE",
               agent_.result());
  }
}

// ---------------------------------------------------------------------------------------
// Time: results of the running segment become visible once the clock passes its end.

void SmbusController::Sync() {
  // Nothing fires at end_ps by itself: results are latched by the first access that syncs at or
  // after that time, the exact end included.
  if (xfer_.stage == Stage::kRunning && clock_.now_ps() >= xfer_.end_ps) {
    Commit();
  }
}

void SmbusController::Commit() {
  const Results &r = xfer_.results;
  // A register the segment has no result for keeps its old value, so the has_ flags matter even
  // when the data is 0.
  if (r.has_d0) {
    regs_.hst_d0 = r.d0;
  }
  if (r.has_d1) {
    regs_.hst_d1 = r.d1;
  }
  if (r.has_db) {
    regs_.block_db = r.db;
  }
  std::copy_n(r.fill.begin(), r.fill_length, regs_.block.begin());
  if (r.crc_error) {
    regs_.aux_sts |= kAuxStsCrcError;
  }
  // Status is added to what is latched, so bits software has not cleared from an earlier transfer
  // remain set.
  regs_.hst_sts |= r.status;
  // A stall wins over finishes. A segment that does neither leaves the transfer stretched, waiting
  // for BYTE_DONE to be cleared.
  if (r.stalls) {
    xfer_.stage = Stage::kStalled;
  } else if (r.finishes) {
    xfer_.stage = Stage::kIdle;
  } else {
    xfer_.stage = Stage::kStretched;
  }
}

bool SmbusController::busy_now() {
  Sync();
  return xfer_.stage != Stage::kIdle || faults_.busy_now();
}

// ---------------------------------------------------------------------------------------
// Register reads and writes.

uint8_t SmbusController::Read(uint8_t offset) {
  // The agent goes first, so it can take the semaphore just ahead of a driver status read that
  // would have claimed it. ReadRegister() leaves this step out.
  agent_.BeforeDriverAccess();
  return ReadRegister(offset);
}

void SmbusController::Write(uint8_t offset, uint8_t value) {
  agent_.BeforeDriverAccess();
  // Releasing the agent's claim has its own complaint (WriteStatus).
  const bool releases = offset == kHstSts && (value & kStsInUse) != 0;
  // These checks only complain; the write below still takes effect.
  if (agent_.holding() && !releases) {
    GuestError("register written while another agent holds IN_USE", offset);
  } else if (claim_required_ && !regs_.in_use) {
    GuestError("register written without holding IN_USE", offset);
  }
  WriteRegister(offset, value);
}

uint8_t SmbusController::ReadRegister(uint8_t offset) {
  Sync();
  switch (offset) {
    case kHstSts:
      return ReadStatus();
    case kHstCnt:
      // This read has a side effect: software reads HST_CNT to rewind the block buffer before
      // filling or emptying it.
      regs_.block_index = 0;
      return regs_.hst_cnt;
    case kHstCmd:
      return regs_.hst_cmd;
    case kXmitSlva:
      return regs_.xmit_slva;
    case kHstD0:
      return regs_.hst_d0;
    case kHstD1:
      return regs_.hst_d1;
    case kHostBlockDb:
      if (xfer_.stage != Stage::kIdle && (regs_.aux_ctl & kAuxCtlE32b) != 0) {
        GuestError("block buffer read during a transfer");
      }
      return ReadBlockData();
    case kAuxSts:
      return regs_.aux_sts;
    case kAuxCtl:
      return regs_.aux_ctl;
    default:
      if (IsUnmodelledRegister(offset)) {
        Unimplemented("register not modelled, reads 0", offset);
      }
      return 0;
  }
}

void SmbusController::WriteRegister(uint8_t offset, uint8_t value) {
  // Syncing before busy is worked out means a write at or after the transfer's end is not reported
  // as made during it.
  Sync();
  const bool busy = xfer_.stage != Stage::kIdle;
  switch (offset) {
    case kHstSts:
      WriteStatus(value);
      break;
    case kHstCnt:
      WriteControl(value);
      break;
    case kHstCmd:
    case kXmitSlva:
    case kHstD0:
    case kHstD1:
    case kAuxCtl: {
      if (busy) {
        GuestError("transfer register written during a transfer", offset);
      }
      if (offset == kAuxCtl) {
        if ((value & ~(kAuxCtlAac | kAuxCtlE32b)) != 0) {
          GuestError("AUX_CTL reserved bits written", value);
        }
        // Reserved bits are dropped after the complaint, so they never read back as set.
        regs_.aux_ctl = value & (kAuxCtlAac | kAuxCtlE32b);
      } else {
        uint8_t *target = offset == kHstCmd     ? &regs_.hst_cmd
                          : offset == kXmitSlva ? &regs_.xmit_slva
                          : offset == kHstD0    ? &regs_.hst_d0
                                                : &regs_.hst_d1;
        *target = value;
      }
      break;
    }
    case kHostBlockDb:
      if (busy && (regs_.aux_ctl & kAuxCtlE32b) != 0) {
        GuestError("block buffer written during a transfer", value);
      }
      WriteBlockData(value);
      break;
    case kAuxSts:
      // Writing 1 clears the CRC error; writing 0 leaves it, and other bits of the value have no
      // effect.
      regs_.aux_sts &= static_cast<uint8_t>(~(value & kAuxStsCrcError));
      break;
    default:
      if (IsUnmodelledRegister(offset)) {
        Unimplemented("register not modelled, write ignored", offset);
      } else {
        GuestError("write to a reserved register", offset);
      }
      break;
  }
}

uint8_t SmbusController::ReadStatus() {
  uint8_t value = regs_.hst_sts;
  if (xfer_.stage != Stage::kIdle || faults_.busy_now()) {
    value |= kStsHostBusy;
  }
  // The semaphore: found clear, it reads 0 and is taken by this read.
  if (regs_.in_use) {
    value |= kStsInUse;
  }
  // Taken on every status read, whoever makes it. The first read of a free semaphore returns
  // IN_USE as 0 and the next returns 1, so software polling for completion sees the bit set by its
  // own claim.
  regs_.in_use = true;
  return value;
}

void SmbusController::WriteStatus(uint8_t value) {
  const auto clear = static_cast<uint8_t>(value & kStsWriteOneToClear);
  // Worked out before the latch is cleared below; afterwards the 1 to 0 change could no longer be
  // seen.
  const bool byte_done_cleared = (regs_.hst_sts & clear & kStsByteDone) != 0;
  // IN_USE is masked out because it lives in in_use, not among the latched bits.
  regs_.hst_sts &= static_cast<uint8_t>(~(clear & ~kStsInUse));
  if ((clear & kStsInUse) != 0) {
    if (agent_.holding() && regs_.in_use) {
      GuestError("IN_USE released while another agent holds it", value);
      agent_.LoseClaim();
    }
    regs_.in_use = false;
  }
  // A status write ends nothing: a stalled transfer waits for KILL.
  if (xfer_.stage == Stage::kStretched && byte_done_cleared) {
    ContinueStream();
  }
}

uint8_t SmbusController::ReadBlockData() {
  if ((regs_.aux_ctl & kAuxCtlE32b) == 0) {
    return regs_.block_db;
  }
  const uint8_t value = regs_.block[regs_.block_index];
  // Reads and writes share this index, and it wraps from 31 to 0. After three writes a read
  // returns entry 3, not entry 0, unless HST_CNT is read in between.
  regs_.block_index = static_cast<uint8_t>((regs_.block_index + 1) % kBlockBufferSize);
  return value;
}

void SmbusController::WriteBlockData(uint8_t value) {
  if ((regs_.aux_ctl & kAuxCtlE32b) == 0) {
    regs_.block_db = value;
    return;
  }
  regs_.block[regs_.block_index] = value;
  regs_.block_index = static_cast<uint8_t>((regs_.block_index + 1) % kBlockBufferSize);
}

void SmbusController::WriteControl(uint8_t value) {
  const bool start = (value & kCntStart) != 0;
  const bool kill = (value & kCntKill) != 0;
  // The XOR picks out changed protocol bits, so it must run before hst_cnt is overwritten.
  // Rewriting the same protocol is allowed, and writes with KILL or START are handled further
  // down.
  if (xfer_.stage != Stage::kIdle && !kill && !start &&
      ((value ^ regs_.hst_cnt) & kCntProtocolMask) != 0) {
    GuestError("HST_CNT protocol changed during a transfer", value);
  }
  // START acts once and is not stored, so it reads back 0. KILL is stored and stays until a later
  // write clears it.
  regs_.hst_cnt = static_cast<uint8_t>(value & ~kCntStart);
  // The killed flag keeps a second KILL write from abandoning the same transfer again while the
  // first is still letting go of the bus.
  if (kill && xfer_.stage != Stage::kIdle && !xfer_.killed) {
    Kill();
  }
  if (!start) {
    return;
  }
  // A write with both bits set still kills a running transfer above; just its START is refused.
  if (kill) {
    GuestError("START while KILL is set", value);
    return;
  }
  // Clearing KILL is not enough for a new START: the killed transfer counts as busy until its end
  // time has passed.
  if (xfer_.stage != Stage::kIdle || faults_.busy_now()) {
    GuestError("START while the controller is busy", value);
    return;
  }
  // Read afresh at each START, so a change to configuration space applies from the next transfer
  // on.
  const uint8_t host_config = function_.Read8(kCfgHostConfig);
  if ((host_config & kHcfgHostEn) == 0) {
    GuestError("START with HOST_EN clear: ignored", host_config);
    return;
  }
  // This and the next check only note the unsupported bits; the transfer starts regardless.
  if ((host_config & (kHcfgSmiEn | kHcfgI2cEn | kHcfgSoftReset)) != 0) {
    Unimplemented("host configuration SMI/I2C/soft-reset bits not modelled", host_config);
  }
  if ((value & (kCntIntrEn | kCntPecEn)) != 0) {
    Unimplemented("HST_CNT INTREN/PEC_EN not modelled (AUX_CTL AAC selects PEC)", value);
  }
  StartTransfer(value & kCntProtocolMask);
}

}  // namespace kbolt::hw
