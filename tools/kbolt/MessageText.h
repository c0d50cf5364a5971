// Text from a user's file quoted inside a message: at most `max` characters of it, with
// every byte a terminal would not show as itself (control bytes, DEL, and anything that is
// not plain ASCII: a UTF-8 BOM, a non-breaking space) written as \xNN, and a backslash as
// \\ so that a typed "\xC2" reads apart from the byte, so that a message is
// one readable line that names exactly what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HostPlatform/Firmware/Names.h"

namespace kbolt::cli {

std::string QuoteForMessage(std::string_view text, std::size_t max = 120);

// What errno says, as a message goes on after a colon: "permission denied".
std::string ErrnoText(int error);

using fw::HexText;
inline std::string HexByte(uint64_t value) {
  return HexText(value, 2);
}

}  // namespace kbolt::cli
