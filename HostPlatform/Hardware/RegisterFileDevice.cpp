/*
 * Replays recorded bytes to a bus master. A write phase selects a command, a following read start
 * copies that command's bytes into the reply, and each byte read advances the position. Stop drops
 * the command, so a later read without one falls back to the receive byte.
 */
#include "HostPlatform/Hardware/RegisterFileDevice.h"

#include <algorithm>

namespace kbolt::hw {

void RegisterFileDevice::SetRead(uint8_t command, std::span<const uint8_t> bytes) {
  const std::size_t kept = std::min(bytes.size(), kMaxRead);
  reads_[command].assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
  answers_[command] = true;
}

void RegisterFileDevice::SetByte(uint8_t command, uint8_t byte) {
  bytes_[command] = byte;
  answers_[command] = true;
}

bool RegisterFileDevice::Start(bool read) {
  position_ = 0;
  if (!read) {
    command_.reset();
    expecting_command_ = true;
    return true;
  }
  expecting_command_ = false;
  if (command_) {
    reply_ = reads_[*command_];
    return true;
  }
  if (!receive_) {
    return false;
  }
  reply_.assign(1, *receive_);
  return true;
}

bool RegisterFileDevice::WriteByte(uint8_t byte) {
  if (expecting_command_) {
    expecting_command_ = false;
    // Refused before command_ is set, so a read start after it finds no command.
    if (!answers_[byte]) {
      return false;
    }
    command_ = byte;
  }
  return true;
}

uint8_t RegisterFileDevice::ReadByte(bool ack_from_master) {
  // A NAK on the first byte marks a one-byte read.
  if (position_ == 0 && !ack_from_master && command_ && bytes_[*command_]) {
    ++position_;
    return *bytes_[*command_];
  }
  return position_ < reply_.size() ? reply_[position_++] : uint8_t{0xFF};
}

void RegisterFileDevice::Stop() {
  command_.reset();
  expecting_command_ = false;
  reply_.clear();
  position_ = 0;
}

}  // namespace kbolt::hw
