#include "tools/kbolt/MessageText.h"

#include <cstdio>
#include <cstring>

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
    if (c == '\\') {
      // Doubled, so a typed \xC2 cannot pass for the byte C2 shown as \xC2.
      quoted += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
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

std::string ErrnoText(int error) {
  std::string text = std::strerror(error);
  // Lower-case the first word unless it is an abbreviation ("RPC struct is bad").
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace kbolt::cli
