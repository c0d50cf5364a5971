/*
 * Tracks one bus transaction for a derived device model. Written bytes pass through AcceptByte and
 * collect in a buffer, which a read start hands to BuildReply and a stop hands to CommitWrite. One
 * running CRC spans both phases, so a repeated start must not reset it.
 */
#include "HostPlatform/Hardware/SmbusTarget.h"

#include "HostPlatform/Hardware/Crc8.h"

namespace kbolt::hw {

void SmbusTarget::Reset() {
  crc_ = 0;
  in_transaction_ = false;
  reading_ = false;
  refused_ = false;
  written_len_ = 0;
  reply_len_ = 0;
  reply_pos_ = 0;
}

void SmbusTarget::Feed(uint8_t byte) {
  crc_ = Crc8Update(crc_, byte);
}

bool SmbusTarget::Start(bool read) {
  if (!in_transaction_ || !read) {
    // A write-direction start always begins a fresh transaction, even without a stop.
    Reset();
    in_transaction_ = true;
  }
  Feed(static_cast<uint8_t>(address_ << 1 | (read ? 1 : 0)));
  if (read) {
    reading_ = true;
    const std::span<const uint8_t> written(written_.data(), written_len_);
    // The model gets one byte less than the buffer holds, which leaves room for the PEC appended
    // below.
    reply_len_ =
        BuildReply(written, std::span<uint8_t, kMaxReply - 1>(reply_.data(), kMaxReply - 1));
    reply_pos_ = 0;
    if (pec_ && reply_len_ > 0) {
      uint8_t crc = crc_;
      for (std::size_t i = 0; i < reply_len_; ++i) {
        crc = Crc8Update(crc, reply_[i]);
      }
      reply_[reply_len_++] = crc;
    }
  }
  return true;
}

bool SmbusTarget::WriteByte(uint8_t byte) {
  if (reading_ || refused_ || written_len_ == kMaxWritten) {
    refused_ = true;
    return false;
  }
  // AcceptByte must see the CRC before this byte is fed in, or a PEC byte could not be compared
  // with it.
  const bool ack = AcceptByte(written_len_, byte, crc_);
  Feed(byte);
  written_[written_len_++] = byte;
  if (!ack) {
    refused_ = true;
  }
  return ack;
}

uint8_t SmbusTarget::ReadByte(bool ack_from_master) {
  (void)ack_from_master;
  // Past the reply the target releases the data line, which reads as ones.
  return reply_pos_ < reply_len_ ? reply_[reply_pos_++] : 0xFF;
}

void SmbusTarget::Stop() {
  // A read or a refused byte means nothing is committed.
  if (in_transaction_ && !reading_ && !refused_) {
    CommitWrite(std::span<const uint8_t>(written_.data(), written_len_));
  }
  Reset();
}

}  // namespace kbolt::hw
