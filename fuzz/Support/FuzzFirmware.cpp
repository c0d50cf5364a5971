/*
 * Stands in for the system, boot, runtime and SMM tables a driver calls, so that its calls land in
 * one FuzzFirmware object. Table entries carry no context argument, so free functions forward
 * through gFirmware, which the constructor sets and the destructor clears; only one instance may
 * live at a time. Install applies the knobs and publishes the tables before the driver runs.
 * Lookups hand out interfaces whose calls come back to the same object, which keeps the live
 * blocks and captured reports for the target to inspect.
 */
#include "fuzz/Support/FuzzFirmware.h"

#include <cstring>

#include "Guid/DebugMessageConfig.h"
#include "Guid/HobList.h"
#include "Guid/StatusCodeDataType.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/ServiceTables.h"
#include "Protocol/SmmStatusCode.h"
#include "Protocol/SmmVariable.h"
#include "Protocol/StatusCode.h"
#include "fuzz/Support/Finding.h"

namespace kbolt::fuzz {

namespace {

FuzzFirmware *gFirmware;

bool Same(const EFI_GUID &A, const EFI_GUID &B) {
  return std::memcmp(&A, &B, sizeof(A)) == 0;
}

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer) {
  Require(Type == EfiRuntimeServicesData, "SMM pool asked for another memory type");
  return gFirmware->AllocateSmm(Size, Buffer);
}
EFI_STATUS EFIAPI SmmFreePool(VOID *Buffer) {
  return gFirmware->FreeSmm(Buffer);
}
EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  return gFirmware->LocateSmm(Protocol, Interface);
}
EFI_STATUS EFIAPI BootLocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  return gFirmware->LocateBoot(Protocol, Interface);
}
// The boot table here offers no allocation, so a block that arrives has to come from elsewhere.
EFI_STATUS EFIAPI BootFreePool(VOID *) {
  Finding("an SMM block was given to the boot pool");
}
// Serves both the runtime table and the SMM variable protocol, so the two paths read one store.
EFI_STATUS EFIAPI GetVariable(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes,
                              UINTN *DataSize, VOID *Data) {
  return gFirmware->GetVariable(Name, Vendor, Attributes, DataSize, Data);
}
// Declared ahead of its body because gSmmStatusCode needs its address and the body compares This
// with gSmmStatusCode.
EFI_STATUS EFIAPI SmmReport(const EFI_SMM_STATUS_CODE_PROTOCOL *This, EFI_STATUS_CODE_TYPE Type,
                            EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                            EFI_STATUS_CODE_DATA *Data);
EFI_STATUS EFIAPI RuntimeReport(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                UINT32 Instance, const EFI_GUID *CallerId,
                                EFI_STATUS_CODE_DATA *Data) {
  return gFirmware->Listen(false, Type, Value, Instance, CallerId, Data);
}

EFI_SMM_STATUS_CODE_PROTOCOL gSmmStatusCode = {SmmReport};
EFI_STATUS_CODE_PROTOCOL gRuntimeStatusCode = {RuntimeReport};
EFI_SMM_VARIABLE_PROTOCOL gSmmVariable = {GetVariable, nullptr, nullptr, nullptr};

EFI_STATUS EFIAPI SmmReport(const EFI_SMM_STATUS_CODE_PROTOCOL *This, EFI_STATUS_CODE_TYPE Type,
                            EFI_STATUS_CODE_VALUE Value, UINT32 Instance, const EFI_GUID *CallerId,
                            EFI_STATUS_CODE_DATA *Data) {
  Require(This == &gSmmStatusCode, "the SMM listener was called with another This");
  return gFirmware->Listen(true, Type, Value, Instance, CallerId, Data);
}

// Non-null and 8-byte aligned, so a caller that tests the pointer instead of the returned status
// goes on to use it.
VOID *const kStalePointer = reinterpret_cast<VOID *>(uintptr_t{0x5A5A5A5A5A5A5A58});

}  // namespace

FuzzFirmware::FuzzFirmware() {
  gFirmware = this;
  Smm_.SmmAllocatePool = SmmAllocatePool;
  Smm_.SmmFreePool = SmmFreePool;
  Smm_.SmmLocateProtocol = SmmLocateProtocol;
  Boot_.LocateProtocol = BootLocateProtocol;
  Boot_.FreePool = BootFreePool;
  // Qualified, since the plain name would find the member function here.
  Runtime_.GetVariable = ::kbolt::fuzz::GetVariable;
  System_.BootServices = &Boot_;
  System_.RuntimeServices = &Runtime_;
}

FuzzFirmware::~FuzzFirmware() {
  // Blocks the driver never freed are released here, so a target that cares about leaks must check
  // LiveBlocks before destruction.
  for (void *Block : Live_) {
    delete[] static_cast<uint8_t *>(Block);
  }
  gFirmware = nullptr;
}

void FuzzFirmware::Install(const FirmwareKnobs &NewKnobs) {
  Knobs = NewKnobs;
  HostResetModuleState();
  // A missing entry in a present table is a different case from gRT being null, which
  // RuntimeServices controls.
  Runtime_.GetVariable = Knobs.RuntimeGetVariable ? ::kbolt::fuzz::GetVariable : nullptr;
  gST = &System_;
  gBS = Knobs.BootServices ? &Boot_ : nullptr;
  gRT = Knobs.RuntimeServices ? &Runtime_ : nullptr;
  gSmst = Knobs.SmmServices ? &Smm_ : nullptr;
}

// Stores only the pointer, so the list must outlive its use. Until this is called the system table
// has no configuration entries; Install leaves them as they are.
void FuzzFirmware::SetHobList(void *HobList) {
  Configuration_.VendorGuid = gEfiHobListGuid;
  Configuration_.VendorTable = HobList;
  System_.NumberOfTableEntries = 1;
  System_.ConfigurationTable = &Configuration_;
}

EFI_STATUS FuzzFirmware::AllocateSmm(UINTN Size, VOID **Buffer) {
  Require(Buffer != nullptr, "SMM pool asked for without a place for the address");
  Allocations++;
  AllocationSizes.push_back(Size);
  // The count is raised first, so it starts at 1 and a knob of 0 matches nothing. With 2, the
  // first request succeeds, the second gets null and EFI_OUT_OF_RESOURCES, and the third succeeds
  // again. Install does not restart the count.
  if (Allocations == Knobs.FailAllocation) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  Require(Size <= (1u << 20), "SMM pool asked for an implausible size");
  auto *Block = new uint8_t[Size];
  std::memset(Block, 0xAF, Size);  // no caller may rely on fresh pool being zero
  Live_.insert(Block);
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS FuzzFirmware::FreeSmm(VOID *Buffer) {
  // Erasing before the delete catches a double free, a null or a pointer into the middle of a
  // block, as none of these is in the set.
  Require(Live_.erase(Buffer) == 1, "a block that is not live was given back to the SMM pool");
  delete[] static_cast<uint8_t *>(Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS FuzzFirmware::LocateSmm(const EFI_GUID *Protocol, VOID **Interface) {
  Require(Protocol != nullptr && Interface != nullptr, "SMM lookup without GUID or result");
  // A protocol whose knob is off falls through to the same answer as an unknown GUID.
  if (Same(*Protocol, gEfiSmmStatusCodeProtocolGuid) && Knobs.SmmStatusCode) {
    *Interface = &gSmmStatusCode;
    return EFI_SUCCESS;
  }
  if (Same(*Protocol, gEfiSmmVariableProtocolGuid) && Knobs.SmmVariable) {
    *Interface = &gSmmVariable;
    return EFI_SUCCESS;
  }
  *Interface = Knobs.LocateLeavesGarbage ? kStalePointer : nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS FuzzFirmware::LocateBoot(const EFI_GUID *Protocol, VOID **Interface) {
  Require(Protocol != nullptr && Interface != nullptr, "boot lookup without GUID or result");
  if (Same(*Protocol, gEfiStatusCodeRuntimeProtocolGuid) && Knobs.RuntimeStatusCode) {
    *Interface = &gRuntimeStatusCode;
    return EFI_SUCCESS;
  }
  *Interface = Knobs.LocateLeavesGarbage ? kStalePointer : nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS FuzzFirmware::GetVariable(const CHAR16 *Name, const EFI_GUID *Vendor, UINT32 *Attributes,
                                     UINTN *DataSize, VOID *Data) {
  Require(Name != nullptr && Vendor != nullptr && DataSize != nullptr,
          "variable read without name, vendor or size");
  (void)Attributes;
  std::u16string Wanted;
  // Reads at most 64 characters, so a name without a terminator cannot run on without end.
  for (size_t Index = 0; Index < 64 && Name[Index] != 0; Index++) {
    Wanted.push_back(static_cast<char16_t>(Name[Index]));
  }
  for (const StoredVariable &Variable : Variables) {
    if (Variable.Name != Wanted || !Same(Variable.Vendor, *Vendor)) {
      continue;
    }
    // Only error codes count: a warning set as ForcedStatus is ignored and the data is read
    // normally.
    if (EFI_ERROR(Variable.ForcedStatus)) {
      return Variable.ForcedStatus;
    }
    // For a 4-byte variable and a *DataSize of 1, the caller gets 4 back and Data stays untouched.
    // A size query with a null buffer and size 0 therefore ends here, before the buffer check.
    if (Variable.Data.size() > *DataSize) {
      *DataSize = Variable.Data.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    Require(Data != nullptr || Variable.Data.empty(), "variable read into no buffer");
    if (!Variable.Data.empty()) {
      // Exactly the variable's bytes: a buffer smaller than the size the driver claimed is
      // overrun here, where AddressSanitizer sees it.
      std::memcpy(Data, Variable.Data.data(), Variable.Data.size());
    }
    *DataSize = Variable.Data.size();
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FuzzFirmware::Listen(bool ThroughSmm, EFI_STATUS_CODE_TYPE Type,
                                EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                const EFI_GUID *CallerId, EFI_STATUS_CODE_DATA *Data) {
  Require(CallerId != nullptr && Data != nullptr, "a report without caller id or record");
  CapturedReport Report;
  Report.ThroughSmm = ThroughSmm;
  Report.Type = Type;
  Report.Value = Value;
  Report.Instance = Instance;
  Report.CallerId = *CallerId;
  // Data->Size excludes the header: with 8 bytes of data, 28 are copied. Reading all that the
  // driver claims exposes a record shorter than its stated size.
  const size_t Size = sizeof(EFI_STATUS_CODE_DATA) + Data->Size;
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Data);
  Report.Record.assign(Bytes, Bytes + Size);
  // A message record points at the caller's arguments: read them now, while they exist.
  if (Same(Data->Type, gDebugMessageDataGuid) && Data->Size == sizeof(DEBUG_MESSAGE_RECORD)) {
    // The data follows the 20-byte header, so the record is not 8-byte aligned: copy it.
    DEBUG_MESSAGE_RECORD Message;
    std::memcpy(&Message, Data + 1, sizeof(Message));
    if (Message.VaListMarker != nullptr) {
      std::memcpy(&Report.FirstArgument, Message.VaListMarker, sizeof(Report.FirstArgument));
    }
  }
  // Stored before the status is returned, so a report is captured even when ListenerStatus is an
  // error.
  Reports.push_back(std::move(Report));
  return Knobs.ListenerStatus;
}

}  // namespace kbolt::fuzz
