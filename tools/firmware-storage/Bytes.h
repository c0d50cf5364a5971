// Little-endian byte buffers: what every firmware-storage structure is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kbolt::ffs {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The caller makes room first: offset + width must not pass the end of out. Higher bytes of value
// are dropped: 0x1234 gives 34 12 at width 2 and 34 at width 1.
inline void PutLe(Bytes &out, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

inline void AppendLe(Bytes &out, std::uint64_t value, std::size_t width) {
  out.resize(out.size() + width);
  PutLe(out, out.size() - width, value, width);
}

inline std::uint64_t GetLe(const Bytes &in, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Widened before the shift, because a byte promoted to int could not be shifted past 31 bits.
    value |= static_cast<std::uint64_t>(in[offset + i]) << (8 * i);
  }
  return value;
}

// "0x" and upper-case hex digits, for messages.
inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// alignment must not be zero but need not be a power of two. With 8, 13 becomes 20 / 8 * 8 = 16,
// and 16 stays 16.
constexpr std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace kbolt::ffs
