#include "tools/firmware-storage/Guid.h"

#include <algorithm>
#include <cstdio>

#include "tools/firmware-storage/FfsError.h"

namespace kbolt::ffs {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

GuidBytes ParseGuid(std::string_view text) {
  std::string_view body = text;
  if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, 36);
  }
  const auto bad = [&] {
    // Built piece by piece: "'" + a temporary string makes GCC 12 at -O3 warn of an
    // overlapping copy (-Wrestrict) inside the library's insert.
    std::string message = "'";
    message += text;
    message += "' is not a GUID: write it as XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
    return FfsError(message);
  };
  if (body.size() != 36) throw bad();
  // The 32 hex digits in text order, dashes at 8, 13, 18 and 23.
  std::array<std::uint8_t, 16> text_order{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (body[i] != '-') throw bad();
      continue;
    }
    const int digit = HexDigit(body[i]);
    if (digit < 0) throw bad();
    text_order[nibble / 2] = static_cast<std::uint8_t>(text_order[nibble / 2] << 4 | digit);
    ++nibble;
  }
  // Data1 (4 bytes), Data2 and Data3 (2 each) are stored little-endian.
  static constexpr std::array<std::uint8_t, 16> kStoredFrom = {3, 2, 1,  0,  5,  4,  7,  6,
                                                               8, 9, 10, 11, 12, 13, 14, 15};
  GuidBytes guid{};
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = text_order[kStoredFrom[i]];
  return guid;
}

std::string FormatGuid(const GuidBytes &g) {
  char text[37];
  std::snprintf(text, sizeof text,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14],
                g[15]);
  return text;
}

void CheckFileName(const GuidBytes &guid, const std::string &what) {
  const auto all = [&](std::uint8_t byte) {
    return std::all_of(guid.begin(), guid.end(), [&](std::uint8_t b) { return b == byte; });
  };
  if (all(0x00)) {
    throw FfsError(what + ": the name " + FormatGuid(guid) +
                   " is the pad files' name, which tools skip: give the file a GUID of its own");
  }
  if (all(0xFF)) {
    throw FfsError(what + ": the name " + FormatGuid(guid) +
                   " reads as erased space in a volume: give the file a GUID of its own");
  }
}

}  // namespace kbolt::ffs
