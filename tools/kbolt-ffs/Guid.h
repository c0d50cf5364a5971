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

}  // namespace kbolt::ffs
