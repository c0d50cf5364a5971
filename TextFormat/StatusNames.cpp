#include "TextFormat/StatusNames.h"

#include "Uefi/UefiStatusNames.h"

const CHAR8 *StatusName(EFI_STATUS Status) {
  return EfiStatusNameOf(Status);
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
