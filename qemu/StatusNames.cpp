/*
 * Finds the symbolic name of a status by a linear search of a fixed table, and appends that name
 * to a text buffer, or the number in hexadecimal when the table has none.
 */
#include "qemu/StatusNames.h"

namespace {

struct STATUS_NAME {
  EFI_STATUS Status;
  const CHAR8 *Name;
};

// Errors have the top bit set and warnings do not: MAX_BIT | 2 is EFI_INVALID_PARAMETER, plain 2
// is EFI_WARN_DELETE_FAILURE. Errors 29 and 30 have no entry, so they are printed as numbers.
constexpr STATUS_NAME kStatusNames[] = {
    {EFI_SUCCESS, "EFI_SUCCESS"},
    {MAX_BIT | 1, "EFI_LOAD_ERROR"},
    {MAX_BIT | 2, "EFI_INVALID_PARAMETER"},
    {MAX_BIT | 3, "EFI_UNSUPPORTED"},
    {MAX_BIT | 4, "EFI_BAD_BUFFER_SIZE"},
    {MAX_BIT | 5, "EFI_BUFFER_TOO_SMALL"},
    {MAX_BIT | 6, "EFI_NOT_READY"},
    {MAX_BIT | 7, "EFI_DEVICE_ERROR"},
    {MAX_BIT | 8, "EFI_WRITE_PROTECTED"},
    {MAX_BIT | 9, "EFI_OUT_OF_RESOURCES"},
    {MAX_BIT | 10, "EFI_VOLUME_CORRUPTED"},
    {MAX_BIT | 11, "EFI_VOLUME_FULL"},
    {MAX_BIT | 12, "EFI_NO_MEDIA"},
    {MAX_BIT | 13, "EFI_MEDIA_CHANGED"},
    {MAX_BIT | 14, "EFI_NOT_FOUND"},
    {MAX_BIT | 15, "EFI_ACCESS_DENIED"},
    {MAX_BIT | 16, "EFI_NO_RESPONSE"},
    {MAX_BIT | 17, "EFI_NO_MAPPING"},
    {MAX_BIT | 18, "EFI_TIMEOUT"},
    {MAX_BIT | 19, "EFI_NOT_STARTED"},
    {MAX_BIT | 20, "EFI_ALREADY_STARTED"},
    {MAX_BIT | 21, "EFI_ABORTED"},
    {MAX_BIT | 22, "EFI_ICMP_ERROR"},
    {MAX_BIT | 23, "EFI_TFTP_ERROR"},
    {MAX_BIT | 24, "EFI_PROTOCOL_ERROR"},
    {MAX_BIT | 25, "EFI_INCOMPATIBLE_VERSION"},
    {MAX_BIT | 26, "EFI_SECURITY_VIOLATION"},
    {MAX_BIT | 27, "EFI_CRC_ERROR"},
    {MAX_BIT | 28, "EFI_END_OF_MEDIA"},
    {MAX_BIT | 31, "EFI_END_OF_FILE"},
    {MAX_BIT | 32, "EFI_INVALID_LANGUAGE"},
    {MAX_BIT | 33, "EFI_COMPROMISED_DATA"},
    {1, "EFI_WARN_UNKNOWN_GLYPH"},
    {2, "EFI_WARN_DELETE_FAILURE"},
};

}  // namespace

const CHAR8 *StatusName(EFI_STATUS Status) {
  for (const STATUS_NAME &Entry : kStatusNames) {
    if (Entry.Status == Status) {
      return Entry.Name;
    }
  }
  // Null means the status has no name here; a caller must test for it before using the result as
  // text, as AppendStatus does.
  return nullptr;
}

VOID AppendStatus(TextBuffer &Out, EFI_STATUS Status) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    Out.Text(Name);
    return;
  }
  Out.Text("0x");
  Out.Hex(Status, 16, TRUE);
}
