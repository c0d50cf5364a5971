// Fixed build settings of the driver. None of them changes at run time; the only run-time
// configuration is the debug level, read from variables or a HOB.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr const CHAR8 KBOLT_MODULE_NAME[] = "KestrelBolt";

// The driver module's own file GUID: the name of its FFS file (KestrelBolt.ffs, see
// cmake/KestrelBoltFfs.cmake) and the caller id of every report it makes.
inline constexpr EFI_GUID MODULE_FILE_GUID = {
    0x59287178, 0x59b2, 0x49ca, {0xbc, 0x63, 0x53, 0x2b, 0x12, 0xea, 0x2c, 0x53}};

// 0x01 checks evaluated and reported, 0x02 debug messages produced, 0x10 break into the
// debugger after an assertion, 0x20 halt after an assertion.
inline constexpr UINT8 PcdDebugPropertyMask = 0x07;
inline constexpr UINT8 DEBUG_PROPERTY_ASSERT_ENABLED = 0x01;
inline constexpr UINT8 DEBUG_PROPERTY_PRINT_ENABLED = 0x02;
inline constexpr UINT8 DEBUG_PROPERTY_ASSERT_BREAKPOINT = 0x10;
inline constexpr UINT8 DEBUG_PROPERTY_ASSERT_DEADLOOP = 0x20;

inline constexpr UINT32 FIXED_DEBUG_PRINT_MASK = 0xFF9FFFCF;

// 0x01 progress codes, 0x02 error codes, 0x04 debug codes may be reported.
inline constexpr UINT8 STATUS_CODE_PROPERTY_MASK = 0x07;

inline constexpr UINT32 DEFAULT_DEBUG_LEVEL = 0x8080004F;
inline constexpr UINTN MAX_ASCII_STRING_LENGTH = 0x00A00000;
inline constexpr UINTN PCI_EXPRESS_BASE = 0x80000000;
inline constexpr UINT16 PM_BASE_DEFAULT = 0x0500;

// The two debug levels the driver's own messages use.
inline constexpr UINT32 DEBUG_ERROR = 0x80000000;
inline constexpr UINT32 DEBUG_HALT = 0x00800000;
