#pragma once

#include "Uefi/UefiBaseType.h"

// Vendor GUID of the "DebugMessageConfig" variable and name of the debug level HOB.
inline constexpr EFI_GUID gDebugMessageConfigGuid = {
    0x091aae73, 0x6d75, 0x479e, {0x8d, 0x16, 0x8e, 0x38, 0xd8, 0xc8, 0x58, 0xc6}};
// Vendor GUID of the "EFIDebug" variable.
inline constexpr EFI_GUID gEfiDebugVariableGuid = {
    0x59d1c24f, 0x50f1, 0x401a, {0xb1, 0x01, 0xf3, 0x3e, 0x0d, 0xae, 0xd4, 0x43}};

inline constexpr UINTN DEBUG_MESSAGE_CONFIG_SIZE = 24;
inline constexpr UINTN EFIDEBUG_VARIABLE_SIZE = 8;
inline constexpr UINT16 DEBUG_LEVEL_HOB_LENGTH = 32;

struct DEBUG_MESSAGE_CONFIG {
  UINT8 Preset;
  UINT8 Unused0[3];
  UINT8 Custom;
  UINT8 Category[17];
  UINT8 Unused1[2];
};
static_assert(sizeof(DEBUG_MESSAGE_CONFIG) == DEBUG_MESSAGE_CONFIG_SIZE);
static_assert(OFFSET_OF(DEBUG_MESSAGE_CONFIG, Category) == 5);
