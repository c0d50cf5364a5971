// Readable names of statuses and GUIDs, for listeners, the call recorder and kbolt.
#pragma once

#include <cstdint>
#include <string>

#include "Uefi/UefiBaseType.h"

namespace kbolt::fw {

// The UEFI name ("EFI_SUCCESS", "EFI_INVALID_PARAMETER", ...); an unnamed value is shown
// as its 16 hex digits.
std::string EfiStatusName(EFI_STATUS status);

// "0x" and upper-case hex digits, at least `digits` of them: HexText(5, 2) is "0x05".
std::string HexText(uint64_t value, int digits = 0);

// Registry form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string GuidText(const EFI_GUID &guid);
// Whether two GUIDs are the same bytes. The host platform judges the driver, so it compares
// with the C library, never with the driver's own CompareGuid.
bool SameGuid(const EFI_GUID &left, const EFI_GUID &right);
// The name of a GUID this platform knows (for example "gEfiSmmBase2ProtocolGuid"), else
// its registry form.
std::string GuidName(const EFI_GUID &guid);

}  // namespace kbolt::fw
