// The UEFI names of status values, for the tools and listeners that print them.
#pragma once

#include "Uefi/UefiBaseType.h"

// Pairs a full status value, error bit included, with its printable name.
struct EFI_STATUS_NAME {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

// Searched by value rather than indexed, because the codes have gaps (29, 30 and 34 have no entry)
// and errors and warnings reuse the same small numbers: EncodeError(5) is EFI_BUFFER_TOO_SMALL
// while plain 5 is EFI_WARN_STALE_DATA. Errors without a constant in UefiBaseType.h are written
// with EncodeError, and warnings as bare numbers.
inline constexpr EFI_STATUS_NAME EFI_STATUS_NAMES[] = {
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

// The UEFI name of a status, or NULL for a value without one.
constexpr const CHAR8 *EfiStatusNameOf(EFI_STATUS Status) {
  // A linear scan in table order, so if a value were listed twice the first name would win.
  for (const EFI_STATUS_NAME &Entry : EFI_STATUS_NAMES) {
    // Compares the whole value, so a status cut to 32 bits on a 64-bit build does not match its
    // error entry and may match a warning instead.
    if (Entry.Status == Status) {
      // Points to a string literal, which lives as long as the program and is not to be freed.
      return Entry.Name;
    }
  }
  // Reached for EncodeError(29), for instance. A caller that prints the name has to check for NULL
  // and can fall back to the number.
  return nullptr;
}
