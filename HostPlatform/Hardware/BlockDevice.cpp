#include "HostPlatform/Hardware/BlockDevice.h"

#include <algorithm>

namespace kbolt::hw {

void BlockDevice::SetEntry(uint8_t command, std::span<const uint8_t> bytes) {
  Entry &entry = entries_[command];
  entry.length = std::min(bytes.size(), kMaxBlock);
  std::copy_n(bytes.begin(), entry.length, entry.bytes.begin());
}

bool BlockDevice::AcceptByte(std::size_t position, uint8_t byte, uint8_t crc_before) {
  if (position <= 1) {
    // The command, then a count or the low byte of a word: both always welcome.
    count_ = position == 1 ? byte : 0;
    return true;
  }
  if (!IsBlockCount(count_)) {
    // Not a block: at most a word follows the command.
    return position <= 2;
  }
  const std::size_t data_index = position - 2;  // 0-based index among the data bytes
  if (data_index < count_) {
    return true;
  }
  if (data_index == count_ && pec()) {
    return byte == crc_before;
  }
  return false;
}

void BlockDevice::CommitWrite(std::span<const uint8_t> written) {
  if (written.size() < 2) {
    return;  // quick write or send byte: nothing to store
  }
  const uint8_t command = written[0];
  const std::span<const uint8_t> rest = written.subspan(1);
  const uint8_t count = rest[0];
  const bool plain = rest.size() == count + 1U;
  // A PEC byte was verified when it arrived; a wrong one was NAKed and never gets here.
  const bool with_pec = pec() && IsBlockCount(count) && rest.size() == count + 2U;
  if ((plain && count <= kMaxBlock) || with_pec) {
    SetEntry(command, rest.subspan(1, count));
  }
}

std::size_t BlockDevice::BuildReply(std::span<const uint8_t> written,
                                    std::span<uint8_t, kMaxReply - 1> reply) {
  if (written.empty()) {
    return 0;  // receive byte or quick read: nothing to say
  }
  const Entry &entry = entries_[written[0]];
  const std::span<const uint8_t> rest = written.subspan(1);
  if (rest.empty()) {
    reply[0] = static_cast<uint8_t>(entry.length);
    std::copy_n(entry.bytes.begin(), entry.length, reply.begin() + 1);
    return entry.length + 1;
  }
  if (IsBlockCount(rest[0]) && rest.size() == rest[0] + 1U) {
    const std::size_t count = rest[0];
    reply[0] = static_cast<uint8_t>(count);
    std::reverse_copy(rest.begin() + 1, rest.end(), reply.begin() + 1);
    return count + 1;
  }
  if (rest.size() == 2) {
    reply[0] = static_cast<uint8_t>(rest[0] ^ 0xFF);
    reply[1] = static_cast<uint8_t>(rest[1] ^ 0xFF);
    return 2;
  }
  return 0;
}

}  // namespace kbolt::hw
