#include "DebugLib.h"
#include "Guid/StatusCodeDataType.h"
#include "Library/SmmReportStatusCodeLib/ReportStatusCodeLib.h"
#include "Platform/MemoryAllocation.h"
#include "Platform/MemoryLib.h"
#include "Platform/ModuleState.h"

MODULE_STATE static UINT8 mReportDepth;

BOOLEAN ProgressCodesEnabled() {
  return StatusCodeTypeEnabledIn(STATUS_CODE_PROPERTY_MASK, EFI_PROGRESS_CODE);
}
BOOLEAN ErrorCodesEnabled() {
  return StatusCodeTypeEnabledIn(STATUS_CODE_PROPERTY_MASK, EFI_ERROR_CODE);
}
BOOLEAN DebugCodesEnabled() {
  return StatusCodeTypeEnabledIn(STATUS_CODE_PROPERTY_MASK, EFI_DEBUG_CODE);
}

static EFI_STATUS DeliverWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                  UINT32 Instance, const EFI_GUID *CallerId,
                                  const EFI_GUID *DataType, const VOID *Data, UINTN DataSize) {
  ASSERT_TEXT(!(Data == nullptr && DataSize != 0),
              "!((ExtendedData == ((void *) 0)) && (ExtendedDataSize != 0))");
  ASSERT_TEXT(!(Data != nullptr && DataSize == 0),
              "!((ExtendedData != ((void *) 0)) && (ExtendedDataSize == 0))");
  // A size the header cannot state would also wrap the allocation size below.
  ASSERT_TEXT(DataSize <= MAX_STATUS_CODE_DATA_SIZE, "ExtendedDataSize <= 0xFFFF");
  if (DataSize > MAX_STATUS_CODE_DATA_SIZE) {
    return EFI_INVALID_PARAMETER;
  }

  auto *Record =
      static_cast<EFI_STATUS_CODE_DATA *>(AllocatePool(sizeof(EFI_STATUS_CODE_DATA) + DataSize));
  if (Record == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Record->HeaderSize = sizeof(EFI_STATUS_CODE_DATA);
  Record->Size = static_cast<UINT16>(DataSize);
  CopyGuid(&Record->Type, DataType != nullptr ? DataType : &gEfiStatusCodeSpecificDataGuid);
  UINT8 *RecordData = reinterpret_cast<UINT8 *>(Record + 1);
  if (Data != nullptr) {
    CopyMem(RecordData, Data, DataSize);
  } else {
    // A size without data: the listener sees zeros, never what the pool held before.
    ZeroMem(RecordData, DataSize);
  }

  const EFI_STATUS Status = DispatchStatusCode(
      Type, Value, Instance, CallerId != nullptr ? CallerId : &MODULE_FILE_GUID, Record);
  // A failed release is reported by its assertion alone: the status check's message would
  // look the message level up inside the report, a chain of its own checks that the stack
  // of nested reports has no room for.
  const EFI_STATUS Released = ReleasePool(Record);
  ASSERT_TEXT(!EFI_ERROR(Released), "!EFI_ERROR (Status)");
  return Status;
}

// Kept out of line so that a report dropped at the bound below costs no stack of its own.
[[gnu::noinline]] static EFI_STATUS DeliverNested(EFI_STATUS_CODE_TYPE Type,
                                                  EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                  const EFI_GUID *CallerId,
                                                  const EFI_GUID *DataType, const VOID *Data,
                                                  UINTN DataSize) {
  mReportDepth++;
  const EFI_STATUS Status =
      DeliverWithData(Type, Value, Instance, CallerId, DataType, Data, DataSize);
  mReportDepth--;
  return Status;
}

EFI_STATUS ReportStatusCodeWithData(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                    UINT32 Instance, const EFI_GUID *CallerId,
                                    const EFI_GUID *DataType, const VOID *Data, UINTN DataSize) {
  // Beyond the bound the report is dropped, as one no listener takes.
  if (mReportDepth >= MAX_NESTED_REPORTS) {
    return EFI_UNSUPPORTED;
  }
  return DeliverNested(Type, Value, Instance, CallerId, DataType, Data, DataSize);
}
