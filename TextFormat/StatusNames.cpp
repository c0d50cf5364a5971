/*
 * Appends a status as its looked-up name, falling back to prefixed hexadecimal digits.
 */
#include "TextFormat/StatusNames.h"

#include "Uefi/UefiStatusNames.h"

VOID AppendStatus(TextBuffer &Out, EFI_STATUS Status) {
  const CHAR8 *Name = EfiStatusNameOf(Status);
  if (Name != nullptr) {
    Out.Text(Name);
    return;
  }
  Out.Text("0x");
  Out.Hex(Status, 16, TRUE);
}
