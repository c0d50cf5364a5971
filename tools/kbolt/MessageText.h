// Text from a user's file quoted inside a message: at most `max` characters of it, with
// every byte a terminal would not show as itself (control bytes, DEL, and anything that is
// not plain ASCII: a UTF-8 BOM, a non-breaking space) written as \xNN, so that a message is
// one readable line that names exactly what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kbolt::cli {

std::string QuoteForMessage(std::string_view text, std::size_t max = 120);

// What errno says, as a message goes on after a colon: "permission denied".
std::string ErrnoText(int error);

// "0x" and upper-case hex digits, at least `digits` of them: HexByte(5) is "0x05".
std::string HexValue(uint64_t value, int digits = 0);
std::string HexByte(uint64_t value);

}  // namespace kbolt::cli
