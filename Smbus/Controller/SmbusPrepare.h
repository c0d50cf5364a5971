// Preparing the controller before a transaction, and the idle check.
#pragma once

#include "Uefi/UefiBaseType.h"

VOID SmbusPrepareController(UINT8 Index);
EFI_STATUS SmbusCheckIdle(UINT8 Index);
