/*
 * Turns the --depex text into GUIDs, and those GUIDs into the postfix byte code of a dependency
 * expression. An empty vector links the two steps: ParseDepexArgument returns it for "true" alone,
 * and BuildDepex encodes it as TRUE END.
 */
#include "tools/kbolt-ffs/Depex.h"

#include <string>

#include "tools/firmware-storage/FfsError.h"
#include "tools/firmware-storage/FirmwareStorage.h"

namespace kbolt::ffs {

std::vector<GuidBytes> ParseDepexArgument(std::string_view text) {
  std::vector<GuidBytes> guids;
  if (text == "true") return guids;
  if (text.empty()) {
    throw FfsError("--depex is empty: give 'true' or GUID[,GUID...]");
  }
  std::size_t start = 0;
  // The <= matters for a trailing comma: "A," leaves start equal to text.size(), and the extra
  // pass reaches the empty-entry check.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    if (end == start) {
      throw FfsError("--depex '" + std::string(text) +
                     "' has an empty entry: separate the GUIDs with single commas");
    }
    guids.push_back(ParseGuid(text.substr(start, end - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return guids;
}

Bytes BuildDepex(const std::vector<GuidBytes> &required) {
  Bytes code;
  if (required.empty()) {
    code.push_back(EFI_DEP_TRUE);
  }
  for (std::size_t i = 0; i < required.size(); ++i) {
    code.push_back(EFI_DEP_PUSH);
    code.insert(code.end(), required[i].begin(), required[i].end());
    // Each AND joins the new GUID to the result so far: A, B, C become PUSH A, PUSH B, AND, PUSH
    // C, AND.
    if (i > 0) code.push_back(EFI_DEP_AND);
  }
  code.push_back(EFI_DEP_END);
  return code;
}

}  // namespace kbolt::ffs
