#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiStatusCodeSpecificDataGuid = {
    0x335984bd, 0xe805, 0x409a, {0xb8, 0xf8, 0xd2, 0x7e, 0xce, 0x5f, 0xf7, 0xa6}};
inline constexpr EFI_GUID gDebugMessageDataGuid = {
    0x4210019b, 0x9f17, 0x468c, {0xbf, 0xe3, 0x53, 0x04, 0x73, 0xee, 0xe4, 0x3c}};

// The data of an assertion report: a 40-byte head, then prefix, file name and expression.
inline constexpr UINTN DEBUG_ASSERT_HEAD_SIZE = 40;
inline constexpr UINTN DEBUG_ASSERT_LINE_OFFSET = 20;
inline constexpr UINTN ASSERT_RECORD_LIMIT = 200;

// The data of a debug message report.
struct DEBUG_MESSAGE_RECORD {
  UINT32 ErrorLevel;
  UINT32 Reserved;
  const CHAR8 *Format;
  VA_LIST VaListMarker;  // address of the first argument slot
  BASE_LIST BaseListMarker;
};
static_assert(sizeof(DEBUG_MESSAGE_RECORD) == 8 + 3 * sizeof(UINTN));
static_assert(OFFSET_OF(DEBUG_MESSAGE_RECORD, Format) == 8);
static_assert(OFFSET_OF(DEBUG_MESSAGE_RECORD, VaListMarker) == 8 + sizeof(UINTN));
static_assert(OFFSET_OF(DEBUG_MESSAGE_RECORD, BaseListMarker) == 8 + 2 * sizeof(UINTN));
