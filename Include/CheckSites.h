// The driver's check sites, one word each. The source files of the checks the image keeps,
// and the texts those checks report, are listed here once. A check whose file and text are
// listed passes DebugAssertSite one constant holding their places in these lists and its line,
// where it would pass two addresses and a number: SMRAM pays for every byte of each check
// site, and the record a failed check becomes is the same either way. Any other check passes
// its file, line and text as they are (the tests', and checks the optimiser proves never to
// fail, whose texts would cost the image bytes for nothing if they were listed).
//
// A pointer check's text, "X != ((void *) 0)", is listed as X alone: the word says the
// record's text goes on with CHECK_SITE_NOT_NULL_TAIL, which the image then holds once.
//
// scripts/stack-report --check fails when the image still has a check of the second kind: list
// its file and text (anywhere in the list).
#pragma once

#include "Uefi/UefiBaseType.h"

// Each entry ends with its own NUL; the literal's terminator ends the list.
[[gnu::aligned(1)]] inline constexpr CHAR8 CHECK_SITE_FILES[] =
    "Library/PeiDxeDebugLibReportStatusCode/AsciiString.cpp\0"
    "Library/SmmReportStatusCodeLib/ReportStatusCodeWithData.cpp\0"
    "Library/TscTimerLib/TscFrequency.cpp\0"
    "Platform/BaseLib.cpp\0"
    "Platform/ConfigurationTable.cpp\0"
    "Platform/HobLib.cpp\0"
    "Platform/IoLib.cpp\0"
    "Platform/MemoryAllocation.cpp\0"
    "Smbus/Controller/ChipsetTopology.cpp\0"
    "Smbus/Controller/RegisterAccessLookup.cpp\0"
    "Smbus/Smm/ServiceTableSteps.cpp\0"
    "Smbus/Smm/SmbusImageEntry.cpp\0"
    "Smbus/Smm/SmbusServiceRecord.cpp\0";

[[gnu::aligned(1)]] inline constexpr CHAR8 CHECK_SITE_TEXTS[] =
    "!EFI_ERROR (Status)\0"
    "((BOOLEAN)(0==1))\0"
    "!((ExtendedData == ((void *) 0)) && (ExtendedDataSize != 0))\0"
    "!((ExtendedData != ((void *) 0)) && (ExtendedDataSize == 0))\0"
    "ExtendedDataSize <= 0xFFFF\0"
    "(Port & 3) == 0\0"
    "(Address & 3) == 0\0"
    "(Address & (JUMP_BUFFER_ALIGNMENT - 1)) == 0\0"
    "Count != 0\0"
    "Status == EFI_BUFFER_TOO_SMALL\0"
    "Size >= sizeof(EFI_SMRAM_DESCRIPTOR)\0"
    "GuidHob\0"
    "JumpBuffer\0"
    "Ranges\0"
    "SmmAccess\0"
    "SmmAccess->GetCapabilities\0"
    "SmmBase2\0"
    "String\0"
    "Table\0"
    "TableGuid\0"
    "TscFrequency\0"
    "gBS\0"
    "gImageHandle\0"
    "gRT\0"
    "gST\0"
    "gSmst\0"
    "mHobList\0"
    "mRegisterAccess\0";

[[gnu::aligned(1)]] inline constexpr CHAR8 CHECK_SITE_NOT_NULL_TAIL[] = " != ((void *) 0)";

// The word: bits 0-5 the file's place, 6-12 the text's place, bit 13 set when the text goes on
// with CHECK_SITE_NOT_NULL_TAIL, 14-31 the line. A line is never 0, so no site's word is
// CHECK_SITE_UNLISTED.
inline constexpr UINT32 CHECK_SITE_FILE_BITS = 6;
inline constexpr UINT32 CHECK_SITE_TEXT_BITS = 7;
inline constexpr UINT32 CHECK_SITE_TEXT_SHIFT = CHECK_SITE_FILE_BITS;
inline constexpr UINT32 CHECK_SITE_NOT_NULL = 1u << (CHECK_SITE_FILE_BITS + CHECK_SITE_TEXT_BITS);
inline constexpr UINT32 CHECK_SITE_LINE_SHIFT = CHECK_SITE_FILE_BITS + CHECK_SITE_TEXT_BITS + 1;
inline constexpr UINT32 CHECK_SITE_UNLISTED = 0;

namespace check_sites {

// Never defined: reaching it while a site's word is made stops the compile with its name.
UINT32 CheckLineDoesNotFitInItsWord();

constexpr UINTN TextLength(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != '\0') {
    Length++;
  }
  return Length;
}

// Whether Entry is the first Length characters of Text.
constexpr BOOLEAN SameText(const CHAR8 *Entry, const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Entry[Index] != Text[Index] || Entry[Index] == '\0') {
      return FALSE;
    }
  }
  return Entry[Length] == '\0' ? TRUE : FALSE;
}

constexpr BOOLEAN SameText(const CHAR8 *A, const CHAR8 *B) {
  return SameText(A, B, TextLength(B));
}

// The length of Text without CHECK_SITE_NOT_NULL_TAIL, or 0 when it does not end with it.
constexpr UINTN LengthBeforeNotNullTail(const CHAR8 *Text) {
  const UINTN Length = TextLength(Text);
  const UINTN Tail = TextLength(CHECK_SITE_NOT_NULL_TAIL);
  if (Length <= Tail) {
    return 0;
  }
  for (UINTN Index = 0; Index < Tail; Index++) {
    if (Text[Length - Tail + Index] != CHECK_SITE_NOT_NULL_TAIL[Index]) {
      return 0;
    }
  }
  return Length - Tail;
}

constexpr const CHAR8 *NextEntry(const CHAR8 *Entry) {
  while (*Entry != '\0') {
    Entry++;
  }
  return Entry + 1;
}

constexpr UINTN EntryCount(const CHAR8 *List) {
  UINTN Count = 0;
  for (; *List != '\0'; List = NextEntry(List)) {
    Count++;
  }
  return Count;
}

// The place in List of the first Length characters of Text, or the number of entries when
// they are not there.
constexpr UINTN PlaceIn(const CHAR8 *List, const CHAR8 *Text, UINTN Length) {
  UINTN Place = 0;
  for (; *List != '\0' && !SameText(List, Text, Length); List = NextEntry(List)) {
    Place++;
  }
  return Place;
}

constexpr UINTN PlaceIn(const CHAR8 *List, const CHAR8 *Text) {
  return PlaceIn(List, Text, TextLength(Text));
}

constexpr BOOLEAN EntriesDiffer(const CHAR8 *List) {
  for (const CHAR8 *Entry = List; *Entry != '\0'; Entry = NextEntry(Entry)) {
    for (const CHAR8 *Other = NextEntry(Entry); *Other != '\0'; Other = NextEntry(Other)) {
      if (SameText(Entry, Other)) {
        return FALSE;
      }
    }
  }
  return TRUE;
}

static_assert(EntryCount(CHECK_SITE_FILES) <= (1u << CHECK_SITE_FILE_BITS));
static_assert(EntryCount(CHECK_SITE_TEXTS) <= (1u << CHECK_SITE_TEXT_BITS));
static_assert(EntriesDiffer(CHECK_SITE_FILES) == TRUE, "a file is listed twice");
static_assert(EntriesDiffer(CHECK_SITE_TEXTS) == TRUE, "a text is listed twice");

}  // namespace check_sites

consteval UINT32 CheckSiteWord(const CHAR8 *File, UINTN Line, const CHAR8 *Text) {
  using namespace check_sites;
  const UINTN FilePlace = PlaceIn(CHECK_SITE_FILES, File);
  const UINTN Texts = EntryCount(CHECK_SITE_TEXTS);
  UINTN TextPlace = PlaceIn(CHECK_SITE_TEXTS, Text);
  UINT32 Tail = 0;
  const UINTN Head = LengthBeforeNotNullTail(Text);
  if (TextPlace == Texts && Head != 0) {
    TextPlace = PlaceIn(CHECK_SITE_TEXTS, Text, Head);
    Tail = CHECK_SITE_NOT_NULL;
  }
  if (FilePlace == EntryCount(CHECK_SITE_FILES) || TextPlace == Texts) {
    return CHECK_SITE_UNLISTED;
  }
  if (Line == 0 || Line >= (1u << (32 - CHECK_SITE_LINE_SHIFT))) {
    return CheckLineDoesNotFitInItsWord();
  }
  return static_cast<UINT32>(FilePlace | TextPlace << CHECK_SITE_TEXT_SHIFT | Tail |
                             Line << CHECK_SITE_LINE_SHIFT);
}
