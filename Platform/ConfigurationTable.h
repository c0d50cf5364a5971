#pragma once

#include "Uefi/UefiTables.h"

// Linear search of the system table's configuration table; EFI_NOT_FOUND when absent.
EFI_STATUS EfiGetSystemConfigurationTable(const EFI_GUID *TableGuid, VOID **Table);
