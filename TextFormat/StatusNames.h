// UEFI status names as the events print them.
#pragma once

#include "TextFormat/TextBuffer.h"
#include "Uefi/UefiBaseType.h"

// The name, or "0x" and the value in 16 upper-case hex digits.
VOID AppendStatus(TextBuffer &Out, EFI_STATUS Status);
