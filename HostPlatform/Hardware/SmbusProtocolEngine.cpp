// The protocol engine of the SMBus host controller model: a started protocol becomes
// byte-level phases on its bus, and the results are scheduled for when the clock reaches
// the end of the traffic (the register file is SmbusController.cpp).
#include <algorithm>

#include "HostPlatform/Hardware/SmbusController.h"

namespace kbolt::hw {

using namespace smbus;

// Takes the wire's cursor as the end time, so every phase of this step must already be on the wire
// when it is called. Whether the transfer ends there is told by results.finishes, which the
// streaming steps leave unset.
void SmbusController::Schedule(const Results &results) {
  xfer_.results = results;
  xfer_.end_ps = wire_.cursor_ps();
  xfer_.stage = Stage::kRunning;
}

// The caller has already sent the stop. Status bits are ORed in, so the last byte of a streamed
// transfer reports byte done together with the outcome: 0x80 | 0x02 = 0x82.
void SmbusController::FinishOk(Results results) {
  // An injected CRC error only replaces success here; a transfer that was refused or failed its
  // PEC check keeps its own result.
  if (xfer_.force_crc_error) {
    results.status |= kStsDevErr;
    results.crc_error = true;
  } else {
    results.status |= kStsIntr;
  }
  results.finishes = true;
  Schedule(results);
}

// Sends the stop itself, so callers return straight after a refused byte without stopping the
// wire.
void SmbusController::FinishNak(Results results) {
  wire_.Stop();
  results.status |= kStsDevErr;
  results.finishes = true;
  Schedule(results);
}

void SmbusController::FinishRead(Results results) {
  // The PEC byte has to be read before the stop. Without PEC the short circuit keeps that extra
  // byte off the wire.
  const bool pec_ok = !xfer_.pec || wire_.ReadPecMatches();
  wire_.Stop();
  if (pec_ok) {
    return FinishOk(results);
  }
  // The data already gathered in results is still scheduled along with the error.
  results.status |= kStsDevErr;
  results.crc_error = true;
  results.finishes = true;
  Schedule(results);
}

void SmbusController::Abandon() {
  wire_.Abandon(clock_.now_ps());
  xfer_ = Transfer{};
}

void SmbusController::Kill() {
  // Comes first because it resets xfer_, which would otherwise wipe the kill result filled in
  // below.
  Abandon();
  // Busy for the stop and a bit time after, whether the bus was held or not: software has
  // to wait for the kill to take.
  Results r;
  r.status = kStsFailed;
  r.finishes = true;
  xfer_.results = r;
  // Counted from the clock and not from the wire's cursor, which is why Schedule is not used here.
  xfer_.end_ps = clock_.now_ps() + 2 * wire_.bit_ps();
  xfer_.stage = Stage::kRunning;
  xfer_.killed = true;
}

// An injected count takes the place of the target's, and callers then read as many data bytes as
// it announces.
uint8_t SmbusController::ReadCount(bool more_follows_hint) {
  if (auto announced = faults_.TakeBlockCount()) {
    return wire_.ReadSubstituted(more_follows_hint, *announced);
  }
  return wire_.Read(more_follows_hint);
}

void SmbusController::StartTransfer(uint8_t protocol) {
  // Starts from a blank transfer, so no stream position, armed timeout or forced error carries
  // over from the previous one.
  xfer_ = Transfer{};
  regs_.block_index = 0;
  wire_.Begin(clock_.now_ps());
  // PEC is latched here for the whole transfer, and comes from AUX_CTL, not from the PEC bit in
  // HST_CNT.
  xfer_.pec = (regs_.aux_ctl & kAuxCtlAac) != 0;
  const bool e32b = (regs_.aux_ctl & kAuxCtlE32b) != 0;
  const uint8_t address = regs_.xmit_slva;

  switch (faults_.TakeStartFault()) {
    case StartFault::kBusError: {
      // Another master won arbitration during our address byte; no target heard us. That
      // master's traffic is not modelled, so the wires show none of it.
      wire_.Elapse(BusWire::kStartBits + BusWire::kBitsPerByte);
      Results r;
      r.status = kStsBusErr;
      r.finishes = true;
      Schedule(r);
      return;
    }
    case StartFault::kDeviceError: {
      // Nobody acknowledges the address: start, address byte, stop.
      wire_.StartUnheard(address);
      wire_.Stop();
      Results r;
      r.status = kStsDevErr;
      r.finishes = true;
      Schedule(r);
      return;
    }
    case StartFault::kCrcError:
      // The protocol still runs in full below; FinishOk applies the flag at the end.
      xfer_.force_crc_error = true;
      break;
    case StartFault::kHang:
      // Nothing is scheduled, so no end time or result is set for this transfer.
      xfer_.stage = Stage::kStalled;
      return;
    case StartFault::kNone:
      break;
  }

  switch (protocol) {
    case kProtoQuick:
      RunQuick(address);
      break;
    case kProtoByte:
      RunByte(address);
      break;
    case kProtoByteData:
      RunData(address, 1);
      break;
    case kProtoWordData:
      RunData(address, 2);
      break;
    case kProtoProcessCall:
      RunProcessCall(address);
      break;
    case kProtoBlock:
      RunBlock(address, e32b);
      break;
    case kProtoI2cRead:
      RunI2cRead(address);
      break;
    case kProtoBlockProcess:
      RunBlockProcess(address);
      break;
    default:
      break;  // the mask leaves only the eight codes above
  }
}

void SmbusController::RunQuick(uint8_t address) {
  if (xfer_.pec) {
    Unimplemented("PEC on the quick command is ignored", address);
  }
  Results r;
  if (!wire_.Start(address, false)) {
    return FinishNak(r);
  }
  wire_.Stop();
  FinishOk(r);
}

void SmbusController::RunByte(uint8_t address) {
  Results r;
  if (!wire_.Start(address, false)) {
    return FinishNak(r);
  }
  if ((address & 1) != 0) {
    // The argument to Read says whether another byte follows. A lone data byte is therefore
    // acknowledged only when a PEC comes after it.
    r.d0 = wire_.Read(xfer_.pec);
    r.has_d0 = true;
    return FinishRead(r);
  }
  // The byte sent is HST_CMD, not HST_D0. A refusal of it skips the PEC.
  if (!wire_.Write(regs_.hst_cmd) || (xfer_.pec && !wire_.SendPec())) {
    return FinishNak(r);
  }
  wire_.Stop();
  FinishOk(r);
}

void SmbusController::RunData(uint8_t address, unsigned bytes) {
  Results r;
  // The command always goes out in the write direction, even for a read: 0xA1 is first sent as
  // 0xA0, then repeated as 0xA1 to turn the bus around.
  const auto write_address = static_cast<uint8_t>(address & ~1U);
  if (!wire_.Start(write_address, false) || !wire_.Write(regs_.hst_cmd)) {
    return FinishNak(r);
  }
  if ((address & 1) == 0) {
    if (!wire_.Write(regs_.hst_d0) || (bytes == 2 && !wire_.Write(regs_.hst_d1)) ||
        (xfer_.pec && !wire_.SendPec())) {
      return FinishNak(r);
    }
    wire_.Stop();
    return FinishOk(r);
  }
  if (!wire_.Start(address, true)) {
    return FinishNak(r);
  }
  r.d0 = wire_.Read(bytes == 2 || xfer_.pec);
  r.has_d0 = true;
  if (bytes == 2) {
    r.d1 = wire_.Read(xfer_.pec);
    r.has_d1 = true;
  }
  FinishRead(r);
}

// The direction bit in the address is ignored: the call always writes a word and then reads one.
void SmbusController::RunProcessCall(uint8_t address) {
  Results r;
  const auto write_address = static_cast<uint8_t>(address & ~1U);
  if (!wire_.Start(write_address, false) || !wire_.Write(regs_.hst_cmd) ||
      !wire_.Write(regs_.hst_d0) || !wire_.Write(regs_.hst_d1) ||
      !wire_.Start(static_cast<uint8_t>(address | 1), true)) {
    return FinishNak(r);
  }
  r.d0 = wire_.Read(true);
  r.d1 = wire_.Read(xfer_.pec);
  r.has_d0 = r.has_d1 = true;
  FinishRead(r);
}

// Must run before the first StreamReadByte. The index counts data bytes from 0, and the block
// count is not among them.
void SmbusController::ArmStreamTimeout() {
  if (auto index = faults_.TakeByteTimeout()) {
    xfer_.timeout_armed = true;
    xfer_.timeout_index = *index;
  }
}

// With e32b the whole block moves in one step through the block buffer. Without it each data byte
// is a step of its own through block_db, continued by ContinueStream.
void SmbusController::RunBlock(uint8_t address, bool e32b) {
  Results r;
  const auto write_address = static_cast<uint8_t>(address & ~1U);
  if ((address & 1) != 0) {
    if (!e32b) {
      xfer_.stream = Stream::kBlockRead;
      ArmStreamTimeout();
    }
    if (!wire_.Start(write_address, false) || !wire_.Write(regs_.hst_cmd) ||
        !wire_.Start(address, true)) {
      return FinishNak(r);
    }
    const uint8_t count = ReadCount(true);
    r.d0 = count;
    r.has_d0 = true;
    if (!e32b) {
      xfer_.count = count;
      return count == 0 ? FinishRead(r) : StreamReadByte(r);
    }
    // Every announced byte is clocked in, but only the first 32 are kept: a count of 40 reads 40
    // bytes, drops the last 8 and sets fill_length to 32, while d0 still says 40.
    for (unsigned i = 0; i < count; ++i) {
      const uint8_t byte = wire_.Read(i + 1 < count || xfer_.pec);
      if (i < kBlockBufferSize) {
        r.fill[i] = byte;
      }
    }
    r.fill_length = static_cast<uint8_t>(std::min<unsigned>(count, kBlockBufferSize));
    return FinishRead(r);
  }

  const uint8_t count = regs_.hst_d0;
  // Refused before anything reaches the wire, as the loop below indexes the 32-byte buffer by this
  // count. Streamed writes do not use the buffer and are not limited.
  if (e32b && count > kBlockBufferSize) {
    GuestError("block write count above 32 refused", count);
    r.status = kStsDevErr;
    r.finishes = true;
    return Schedule(r);
  }
  if (!wire_.Start(write_address, false) || !wire_.Write(regs_.hst_cmd) || !wire_.Write(count)) {
    return FinishNak(r);
  }
  // A count of 0 has nothing to stream and falls through to the optional PEC and the stop.
  if (!e32b && count > 0) {
    xfer_.stream = Stream::kBlockWrite;
    xfer_.count = count;
    return StreamWriteByte();
  }
  for (unsigned i = 0; i < count; ++i) {
    if (!wire_.Write(regs_.block[i])) {
      return FinishNak(r);
    }
  }
  if (xfer_.pec && !wire_.SendPec()) {
    return FinishNak(r);
  }
  wire_.Stop();
  FinishOk(r);
}

void SmbusController::RunBlockProcess(uint8_t address) {
  Results r;
  if ((regs_.aux_ctl & kAuxCtlE32b) == 0) {
    Unimplemented("block process call without the block buffer not modelled", address);
    r.status = kStsDevErr;
    r.finishes = true;
    return Schedule(r);
  }
  const uint8_t count = regs_.hst_d0;
  if (count > kBlockBufferSize) {
    GuestError("block process call count above 32 refused", count);
    r.status = kStsDevErr;
    r.finishes = true;
    return Schedule(r);
  }
  const auto write_address = static_cast<uint8_t>(address & ~1U);
  if (!wire_.Start(write_address, false) || !wire_.Write(regs_.hst_cmd) || !wire_.Write(count)) {
    return FinishNak(r);
  }
  for (unsigned i = 0; i < count; ++i) {
    if (!wire_.Write(regs_.block[i])) {
      return FinishNak(r);
    }
  }
  // No PEC is sent before the turnaround; the one check comes after the reply, in FinishRead.
  if (!wire_.Start(static_cast<uint8_t>(address | 1), true)) {
    return FinishNak(r);
  }
  const uint8_t reply = ReadCount(true);
  r.d0 = reply;
  r.has_d0 = true;
  for (unsigned i = 0; i < reply; ++i) {
    const uint8_t byte = wire_.Read(i + 1 < reply || xfer_.pec);
    if (i < kBlockBufferSize) {
      r.fill[i] = byte;
    }
  }
  r.fill_length = static_cast<uint8_t>(std::min<unsigned>(reply, kBlockBufferSize));
  FinishRead(r);
}

void SmbusController::RunI2cRead(uint8_t address) {
  Results r;
  if ((address & 1) == 0) {
    GuestError("I2C read started with the write direction", address);
    r.status = kStsDevErr;
    r.finishes = true;
    return Schedule(r);
  }
  if (xfer_.pec) {
    Unimplemented("PEC on the I2C read is ignored", address);
    // Cleared because StreamReadByte and FinishRead both test it and would otherwise expect a PEC
    // byte after the data.
    xfer_.pec = false;
  }
  xfer_.stream = Stream::kI2cRead;
  ArmStreamTimeout();
  // The command byte of this protocol comes from HST_D1.
  if (!wire_.Start(static_cast<uint8_t>(address & ~1U), false) || !wire_.Write(regs_.hst_d1) ||
      !wire_.Start(address, true)) {
    return FinishNak(r);
  }
  StreamReadByte(r);
}

void SmbusController::ContinueStream() {
  wire_.Resume(clock_.now_ps());
  if (xfer_.stream == Stream::kBlockWrite) {
    StreamWriteByte();
  } else {
    // Later steps start with empty results; only the first one carries the block count in d0.
    StreamReadByte(Results{});
  }
}

void SmbusController::StreamReadByte(Results r) {
  const uint32_t index = xfer_.next_byte;
  // With a timeout index of 2, bytes 0 and 1 arrive and the third stalls.
  if (xfer_.timeout_armed && index == xfer_.timeout_index) {
    // The target holds the clock and this byte never arrives.
    r.stalls = true;
    return Schedule(r);
  }
  ++xfer_.next_byte;
  // An I2C read has no count, so software marks the end with the last-byte bit, sampled as each
  // byte starts; it must be set before that byte is begun. A block read of 3 ends at index 2.
  const bool last = xfer_.stream == Stream::kI2cRead ? (regs_.hst_cnt & kCntLastByte) != 0
                                                     : index + 1 >= xfer_.count;
  r.db = wire_.Read(!last || xfer_.pec);
  r.has_db = true;
  r.status = kStsByteDone;
  if (!last) {
    return Schedule(r);
  }
  FinishRead(r);
}

void SmbusController::StreamWriteByte() {
  Results r;
  const uint32_t index = xfer_.next_byte++;
  // Sends whatever block_db holds now, so software must load the next byte before the stream
  // continues.
  if (!wire_.Write(regs_.block_db)) {
    return FinishNak(r);
  }
  r.status = kStsByteDone;
  if (index + 1 < xfer_.count) {
    return Schedule(r);
  }
  if (xfer_.pec && !wire_.SendPec()) {
    // The last data byte was accepted, so byte done stays set beside the device error: 0x80 | 0x04
    // = 0x84.
    return FinishNak(r);
  }
  wire_.Stop();
  FinishOk(r);
}

}  // namespace kbolt::hw
