#include "tools/kbolt/MessageText.h"

#include <cstdio>

namespace kbolt::cli {

std::string QuoteForMessage(std::string_view text, std::size_t max) {
  std::string quoted;
  std::size_t shown = 0;
  for (const char c : text) {
    if (shown >= max) {
      quoted += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      quoted += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    }
    ++shown;
  }
  return quoted;
}

}  // namespace kbolt::cli
