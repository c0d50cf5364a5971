// The configuration-database protocols that InitPcdAccess (Smbus/Smm/PcdAccessSteps.cpp)
// looks up. The driver keeps only their pointers, so only the GUIDs are needed here.
#pragma once

#include "Uefi/UefiBaseType.h"

// The four in the order InitPcdAccess looks them up, in one array so that the step walks
// them; each keeps its own name.
[[gnu::aligned(4)]] inline constexpr EFI_GUID PCD_PROTOCOL_GUIDS[] = {
    // The database protocol that came before the PI one, then the PI-defined one.
    {0x11b34006, 0xd85b, 0x4d0a, {0xa2, 0x90, 0xd5, 0xa5, 0x71, 0x31, 0x0e, 0xf7}},
    {0x13a3f0f6, 0x264a, 0x3ef0, {0xf2, 0xe0, 0xde, 0xc5, 0x12, 0x34, 0x2f, 0x34}},
    // Their information protocols, in the same order.
    {0x5be40f57, 0xfa68, 0x4610, {0xbb, 0xbf, 0xe9, 0xc5, 0xfc, 0xda, 0xd3, 0x65}},
    {0xfd0f4478, 0x0efd, 0x461d, {0xba, 0x2d, 0xe5, 0x8c, 0x45, 0xfd, 0x5f, 0x5e}},
};
inline constexpr const EFI_GUID &gPcdProtocolGuid = PCD_PROTOCOL_GUIDS[0];
inline constexpr const EFI_GUID &gEfiPcdProtocolGuid = PCD_PROTOCOL_GUIDS[1];
inline constexpr const EFI_GUID &gGetPcdInfoProtocolGuid = PCD_PROTOCOL_GUIDS[2];
inline constexpr const EFI_GUID &gEfiGetPcdInfoProtocolGuid = PCD_PROTOCOL_GUIDS[3];
