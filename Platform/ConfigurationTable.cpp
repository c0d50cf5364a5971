/*
 * Finds a vendor table by GUID; the first matching entry wins, and its pointer is handed out as
 * stored.
 */
#include "Platform/ConfigurationTable.h"

#include "DebugLib.h"
#include "Platform/MemoryLib.h"
#include "Platform/ServiceTables.h"

EFI_STATUS EfiGetSystemConfigurationTable(const EFI_GUID *TableGuid, VOID **Table) {
  ASSERT_NOT_NULL(TableGuid);
  ASSERT_NOT_NULL(Table);
  *Table = nullptr;
  // With no system table the answer is plain absence, and *Table is already null.
  if (gST == nullptr || gST->ConfigurationTable == nullptr) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(TableGuid, &gST->ConfigurationTable[Index].VendorGuid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
