// GUIDs as firmware storage holds them: the first three fields little-endian, the last
// eight bytes as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kbolt::ffs {

using GuidBytes = std::array<std::uint8_t, 16>;

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (either case, optional braces); throws
// FfsError naming the text otherwise.
GuidBytes ParseGuid(std::string_view text);
std::string FormatGuid(const GuidBytes &guid);

// Throws FfsError when Guid cannot name a file in a volume: all zeros is the pad files'
// name, all ones reads as erased space. What names the option or file in the message.
void CheckFileName(const GuidBytes &guid, const std::string &what);

}  // namespace kbolt::ffs
