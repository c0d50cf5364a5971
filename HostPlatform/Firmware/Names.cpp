/*
 * Turns status codes, numbers and GUIDs into text for messages and records. GuidName searches a
 * fixed table by value and falls back to GuidText, so a GUID missing from the table still prints
 * in a usable form. Results are returned as std::string, so nothing refers to the local buffers
 * afterwards.
 */
#include "HostPlatform/Firmware/Names.h"

#include <cstdio>
#include <cstring>

#include "Guid/ChipsetTopology.h"
#include "Guid/DebugMessageConfig.h"
#include "Guid/EventGroup.h"
#include "Guid/HobList.h"
#include "Guid/StatusCodeDataType.h"
#include "Guid/TscFrequency.h"
#include "Ppi/Smbus2.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Pcd.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/SmbusHc.h"
#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"
#include "TextFormat/StatusNames.h"

namespace kbolt::fw {

namespace {

// Holds the address of a GUID defined elsewhere; its bytes are read at lookup time.
struct GuidEntry {
  const EFI_GUID *guid;
  const char *name;
};

// The search stops at the first match, so if two entries had equal bytes the earlier name would be
// shown. A GUID added here needs its declaring header included above.
const GuidEntry kGuidNames[] = {
    {&gEfiSmmBase2ProtocolGuid, "gEfiSmmBase2ProtocolGuid"},
    {&gEfiSmmAccess2ProtocolGuid, "gEfiSmmAccess2ProtocolGuid"},
    {&gEfiLoadedImageProtocolGuid, "gEfiLoadedImageProtocolGuid"},
    {&gEfiSmmVariableProtocolGuid, "gEfiSmmVariableProtocolGuid"},
    {&gEfiSmmStatusCodeProtocolGuid, "gEfiSmmStatusCodeProtocolGuid"},
    {&gEfiStatusCodeRuntimeProtocolGuid, "gEfiStatusCodeRuntimeProtocolGuid"},
    {&gEfiSmmSmbusProtocolGuid, "gEfiSmmSmbusProtocolGuid"},
    {&gEfiSmbusHcProtocolGuid, "gEfiSmbusHcProtocolGuid"},
    {&gEfiPeiSmbus2PpiGuid, "gEfiPeiSmbus2PpiGuid"},
    {&gRegisterAccessProtocolGuid, "gRegisterAccessProtocolGuid"},
    {&gPcdProtocolGuid, "gPcdProtocolGuid"},
    {&gEfiPcdProtocolGuid, "gEfiPcdProtocolGuid"},
    {&gGetPcdInfoProtocolGuid, "gGetPcdInfoProtocolGuid"},
    {&gEfiGetPcdInfoProtocolGuid, "gEfiGetPcdInfoProtocolGuid"},
    {&gEfiHobListGuid, "gEfiHobListGuid"},
    {&gTscFrequencyTableGuid, "gTscFrequencyTableGuid"},
    {&gChipsetTopologyHobGuid, "gChipsetTopologyHobGuid"},
    {&gDebugMessageConfigGuid, "gDebugMessageConfigGuid"},
    {&gEfiDebugVariableGuid, "gEfiDebugVariableGuid"},
    {&gEfiEventVirtualAddressChangeGuid, "gEfiEventVirtualAddressChangeGuid"},
    {&gEfiStatusCodeSpecificDataGuid, "gEfiStatusCodeSpecificDataGuid"},
    {&gDebugMessageDataGuid, "gDebugMessageDataGuid"},
};

}  // namespace

// The buffer holds "0x", up to 21 digits and the terminator. A 64-bit value needs at most 16, so
// only a larger `digits` would be cut. With `digits` 0 there is no zero fill: 5 gives "0x5".
std::string HexText(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string EfiStatusName(EFI_STATUS status) {
  // Room for the longest UEFI name (25 characters) and for "0x" and 16 digits.
  char text[64];
  TextBuffer name(text, sizeof(text));
  AppendStatus(name, status);
  return name.Data();
}

std::string GuidText(const EFI_GUID &guid) {
  // The text is 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the terminator.
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

bool SameGuid(const EFI_GUID &left, const EFI_GUID &right) {
  // A plain byte comparison is enough because the GUID structure has no padding between its
  // fields.
  return std::memcmp(&left, &right, sizeof(EFI_GUID)) == 0;
}

std::string GuidName(const EFI_GUID &guid) {
  for (const GuidEntry &entry : kGuidNames) {
    if (SameGuid(*entry.guid, guid)) {
      return entry.name;
    }
  }
  return GuidText(guid);
}

}  // namespace kbolt::fw
