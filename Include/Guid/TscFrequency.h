#pragma once

#include "Uefi/UefiBaseType.h"

// Configuration table entry whose table is 8 bytes: the TSC frequency in Hz.
inline constexpr EFI_GUID gTscFrequencyTableGuid = {
    0xdba6a7e3, 0xbb57, 0x4be7, {0x8a, 0xf8, 0xd5, 0x78, 0xdb, 0x7e, 0x56, 0x87}};
