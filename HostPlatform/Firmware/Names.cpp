#include "HostPlatform/Firmware/Names.h"

#include <cstdio>
#include <cstring>

#include "Guid/ChipsetTopology.h"
#include "Guid/DebugMessageConfig.h"
#include "Guid/EventGroup.h"
#include "Guid/HobList.h"
#include "Guid/StatusCodeDataType.h"
#include "Guid/TscFrequency.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Pcd.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/SmbusHc.h"
#include "Protocol/SmmAccess2.h"
#include "Protocol/SmmBase2.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"

namespace kbolt::host {

namespace {

struct StatusEntry {
  EFI_STATUS status;
  const char *name;
};

constexpr StatusEntry kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
    {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
    {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
    {EFI_BAD_BUFFER_SIZE, "EFI_BAD_BUFFER_SIZE"},
    {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
    {EFI_NOT_READY, "EFI_NOT_READY"},
    {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
    {EFI_WRITE_PROTECTED, "EFI_WRITE_PROTECTED"},
    {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
    {EncodeError(10), "EFI_VOLUME_CORRUPTED"},
    {EncodeError(11), "EFI_VOLUME_FULL"},
    {EncodeError(12), "EFI_NO_MEDIA"},
    {EncodeError(13), "EFI_MEDIA_CHANGED"},
    {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
    {EFI_ACCESS_DENIED, "EFI_ACCESS_DENIED"},
    {EncodeError(16), "EFI_NO_RESPONSE"},
    {EncodeError(17), "EFI_NO_MAPPING"},
    {EFI_TIMEOUT, "EFI_TIMEOUT"},
    {EncodeError(19), "EFI_NOT_STARTED"},
    {EncodeError(20), "EFI_ALREADY_STARTED"},
    {EFI_ABORTED, "EFI_ABORTED"},
    {EncodeError(22), "EFI_ICMP_ERROR"},
    {EncodeError(23), "EFI_TFTP_ERROR"},
    {EncodeError(24), "EFI_PROTOCOL_ERROR"},
    {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
    {EFI_SECURITY_VIOLATION, "EFI_SECURITY_VIOLATION"},
    {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
    {EncodeError(28), "EFI_END_OF_MEDIA"},
    {EncodeError(31), "EFI_END_OF_FILE"},
    {EncodeError(32), "EFI_INVALID_LANGUAGE"},
    {EncodeError(33), "EFI_COMPROMISED_DATA"},
    {EncodeError(35), "EFI_HTTP_ERROR"},
    {1, "EFI_WARN_UNKNOWN_GLYPH"},
    {2, "EFI_WARN_DELETE_FAILURE"},
    {3, "EFI_WARN_WRITE_FAILURE"},
    {4, "EFI_WARN_BUFFER_TOO_SMALL"},
    {5, "EFI_WARN_STALE_DATA"},
    {6, "EFI_WARN_FILE_SYSTEM"},
};

struct GuidEntry {
  const EFI_GUID *guid;
  const char *name;
};

const GuidEntry kGuidNames[] = {
    {&gEfiSmmBase2ProtocolGuid, "gEfiSmmBase2ProtocolGuid"},
    {&gEfiSmmAccess2ProtocolGuid, "gEfiSmmAccess2ProtocolGuid"},
    {&gEfiLoadedImageProtocolGuid, "gEfiLoadedImageProtocolGuid"},
    {&gEfiSmmVariableProtocolGuid, "gEfiSmmVariableProtocolGuid"},
    {&gEfiSmmStatusCodeProtocolGuid, "gEfiSmmStatusCodeProtocolGuid"},
    {&gEfiStatusCodeRuntimeProtocolGuid, "gEfiStatusCodeRuntimeProtocolGuid"},
    {&gEfiSmmSmbusProtocolGuid, "gEfiSmmSmbusProtocolGuid"},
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

std::string EfiStatusName(EFI_STATUS status) {
  for (const StatusEntry &entry : kStatusNames) {
    if (entry.status == status) {
      return entry.name;
    }
  }
  char text[24];
  std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(status));
  return text;
}

std::string GuidText(const EFI_GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string GuidName(const EFI_GUID &guid) {
  for (const GuidEntry &entry : kGuidNames) {
    if (SameGuid(*entry.guid, guid)) {
      return entry.name;
    }
  }
  return GuidText(guid);
}

bool SameGuid(const EFI_GUID &left, const EFI_GUID &right) {
  return std::memcmp(&left, &right, sizeof(EFI_GUID)) == 0;
}

}  // namespace kbolt::host
