// Dependency expressions: what must be installed before the dispatcher may load a file.
#pragma once

#include <string_view>
#include <vector>

#include "tools/firmware-storage/Bytes.h"
#include "tools/firmware-storage/Guid.h"

namespace kbolt::ffs {

// "true" or a comma-separated GUID list; an empty list means "true".
std::vector<GuidBytes> ParseDepexArgument(std::string_view text);

// TRUE END for no GUIDs; otherwise PUSH each GUID, AND after the second and every later
// one, END.
Bytes BuildDepex(const std::vector<GuidBytes> &required);

}  // namespace kbolt::ffs
