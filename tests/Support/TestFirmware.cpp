/*
 * Stands in for the firmware around the driver: service tables, SMM pool, variables, a HOB list
 * and status code listeners. The tables hold plain functions that forward to the live TestFirmware
 * through gFirmware; the constructor fills them, and Install points the driver's global table
 * pointers at them as the knobs ask. Blocks handed out are tracked in Live_, and Listen decodes
 * each report into Reports while the caller's format and arguments still exist. Calls that break
 * the interface's rules are recorded through Misuse, so a test can check for them even where the
 * driver ignores the returned status.
 */
#include "tests/Support/TestFirmware.h"

#include <cstdio>
#include <cstring>

#include "Guid/HobList.h"
#include "Guid/StatusCodeDataType.h"
#include "Platform/HobLib.h"
#include "Platform/HobListState.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/ServiceTables.h"
#include "TextFormat/StatusCodeRecord.h"
#include "TextFormat/StatusNames.h"

namespace kbolt::test {
namespace {

// The service functions have no parameter that could carry the object, so they find it here. The
// constructor sets it and the destructor clears it, so only one TestFirmware may exist at a time.
TestFirmware *gFirmware;

// Fresh pool holds stale bytes, so that a record field left unwritten shows.
constexpr UINT8 kStaleFill = 0xA5;
// A multiple of 8 but not a canonical x86-64 address with 48-bit addressing, so a driver that
// follows the result of a failed lookup faults instead of reading some live memory.
VOID *const kStalePointer = reinterpret_cast<VOID *>(static_cast<uintptr_t>(0x5A5A5A5A5A5A5A58ULL));
constexpr size_t kLargestBlock = 1u << 20;

EFI_STATUS EFIAPI StandInSmmAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  return gFirmware->AllocateSmm(PoolType, Size, Buffer);
}
// This and the boot-services version differ only in the flag, which lets Free notice a block
// returned to the wrong pool.
EFI_STATUS EFIAPI StandInSmmFreePool(VOID *Buffer) {
  return gFirmware->Free(Buffer, true);
}
EFI_STATUS EFIAPI StandInBootFreePool(VOID *Buffer) {
  return gFirmware->Free(Buffer, false);
}
EFI_STATUS EFIAPI StandInSmmLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                           VOID **Interface) {
  return gFirmware->LocateSmm(Protocol, Registration, Interface);
}
EFI_STATUS EFIAPI StandInBootLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                            VOID **Interface) {
  return gFirmware->LocateBoot(Protocol, Registration, Interface);
}
EFI_STATUS EFIAPI StandInSmmGetVariable(const CHAR16 *Name, const EFI_GUID *Vendor,
                                        UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  return gFirmware->GetVariable(true, Name, Vendor, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI StandInRuntimeGetVariable(const CHAR16 *Name, const EFI_GUID *Vendor,
                                            UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  return gFirmware->GetVariable(false, Name, Vendor, Attributes, DataSize, Data);
}
EFI_STATUS EFIAPI StandInSmmReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *This,
                                             EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                             UINT32 Instance, const EFI_GUID *CallerId,
                                             EFI_STATUS_CODE_DATA *Data) {
  return gFirmware->Listen(true, This, Type, Value, Instance, CallerId, Data);
}
EFI_STATUS EFIAPI StandInRuntimeReportStatusCode(EFI_STATUS_CODE_TYPE Type,
                                                 EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                 const EFI_GUID *CallerId,
                                                 EFI_STATUS_CODE_DATA *Data) {
  return gFirmware->Listen(false, nullptr, Type, Value, Instance, CallerId, Data);
}

bool Same(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

// Stops after 64 characters, so a name without a terminator cannot make the copy run on without
// end.
std::u16string Text16(const CHAR16 *Name) {
  std::u16string Text;
  for (size_t Index = 0; Index < 64 && Name[Index] != 0; Index++) {
    Text.push_back(static_cast<char16_t>(Name[Index]));
  }
  return Text;
}

// Formats as a listener would, reading one 8-byte slot per directive.
std::string FormatMessage(TestFirmware &Firmware, const char *Format, const UINT8 *Slots,
                          std::vector<UINT64> &Arguments) {
  // Arguments must be empty on entry, because its size also gives the position of the next slot:
  // the third directive reads at byte 16. A literal %% takes no slot.
  std::string Out;
  auto NextSlot = [&]() {
    UINT64 Value = 0;
    if (Slots == nullptr) {
      Firmware.Misuse(std::string("no arguments for \"") + Format + "\"");
      return Value;
    }
    std::memcpy(&Value, Slots + 8 * Arguments.size(), sizeof(Value));
    Arguments.push_back(Value);
    return Value;
  };
  for (const char *Cursor = Format; *Cursor != '\0'; Cursor++) {
    if (*Cursor != '%') {
      Out += *Cursor;
      continue;
    }
    Cursor++;
    // The length prefix can be dropped because every argument fills a whole 8-byte slot, so %x and
    // %lx read the same bytes.
    while (*Cursor == 'l') {
      Cursor++;
    }
    char Text[32];
    switch (*Cursor) {
      case 'r': {
        TextBuffer Status(Text, sizeof(Text));
        AppendStatus(Status, NextSlot());
        Out += Status.Data();
      } break;
      case 'a':
        Out += reinterpret_cast<const char *>(NextSlot());
        break;
      case 'd':
        std::snprintf(Text, sizeof(Text), "%lld", static_cast<long long>(NextSlot()));
        Out += Text;
        break;
      case 'u':
        std::snprintf(Text, sizeof(Text), "%llu", static_cast<unsigned long long>(NextSlot()));
        Out += Text;
        break;
      case 'x':
        std::snprintf(Text, sizeof(Text), "%llx", static_cast<unsigned long long>(NextSlot()));
        Out += Text;
        break;
      case '%':
        Out += '%';
        break;
      default:
        // Returning keeps the text built so far. It also covers a format that ends in a lone %,
        // where the cursor already stands on the terminator and another loop step would pass it.
        Firmware.Misuse(std::string("directive the driver does not use in \"") + Format + "\"");
        return Out;
    }
  }
  return Out;
}

}  // namespace

TestFirmware::TestFirmware() : HobStorage_(512) {
  gFirmware = this;
  Smst.Hdr.Signature = SMM_SMST_SIGNATURE;
  Smst.SmmAllocatePool = StandInSmmAllocatePool;
  Smst.SmmFreePool = StandInSmmFreePool;
  Smst.SmmLocateProtocol = StandInSmmLocateProtocol;
  Boot.FreePool = StandInBootFreePool;
  Boot.LocateProtocol = StandInBootLocateProtocol;
  Runtime.GetVariable = StandInRuntimeGetVariable;
  System.BootServices = &Boot;
  System.RuntimeServices = &Runtime;
  SmmStatusCode.ReportStatusCode = StandInSmmReportStatusCode;
  RuntimeStatusCode.ReportStatusCode = StandInRuntimeReportStatusCode;
  SmmVariable.SmmGetVariable = StandInSmmGetVariable;
  // Every address a pool block can have.
  Smram_.PhysicalStart = Smram_.CpuStart = 0;
  // The largest value a UINT64 holds, so the range starting at 0 leaves out only the very last
  // byte of the address space.
  Smram_.PhysicalSize = ~UINT64{0};
}

// The driver's globals are cleared before the blocks are released, so none of them is left
// pointing into this object. Blocks the driver never freed are released here without being
// reported as misuse.
TestFirmware::~TestFirmware() {
  gSmst = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  mSmramRanges = nullptr;
  mSmramRangeCount = 0;
  mHobList = nullptr;
  for (void *Block : Live_) {
    delete[] static_cast<UINT8 *>(Block);
  }
  gFirmware = nullptr;
}

// The module state is reset first, so that the pointers assigned below are the ones that stand.
// Call counters, variables and captured reports are not cleared, so a second Install on the same
// object adds to them.
void TestFirmware::Install(const FirmwareKnobs &NewKnobs) {
  Knobs = NewKnobs;
  HostResetModuleState();
  // Models a runtime table that exists but lacks this one service, which is a different case from
  // gRT being null.
  Runtime.GetVariable = Knobs.RuntimeGetVariable ? StandInRuntimeGetVariable : nullptr;
  gST = &System;
  gBS = Knobs.BootServices ? &Boot : nullptr;
  gRT = Knobs.RuntimeServices ? &Runtime : nullptr;
  gSmst = Knobs.SmmServices ? &Smst : nullptr;
  if (Knobs.DescribeSmram) {
    mSmramRanges = &Smram_;
    mSmramRangeCount = 1;
  }
}

// Only the driver's pointer goes away. The table itself and the blocks allocated through it stay
// valid.
void TestFirmware::DetachSmst() {
  gSmst = nullptr;
}

// The text is stored before the hook runs, so the hook already finds it in Misuses.
void TestFirmware::Misuse(const std::string &What) {
  Misuses.push_back(What);
  if (OnMisuse) {
    OnMisuse(What);
  }
}

void TestFirmware::SetVariable(const std::u16string &Name, const EFI_GUID &Vendor,
                               std::vector<UINT8> Bytes) {
  // Removing the old entry first keeps one entry per name and vendor; GetVariable stops at the
  // first match and would otherwise keep answering with the old bytes. A ForcedStatus set on the
  // old entry goes with it.
  RemoveVariable(Name, Vendor);
  Variables.push_back({Name, Vendor, std::move(Bytes)});
}

void TestFirmware::RemoveVariable(const std::u16string &Name, const EFI_GUID &Vendor) {
  std::erase_if(Variables, [&](const StoredVariable &Variable) {
    return Variable.Name == Name && Same(Variable.Vendor, Vendor);
  });
}

// Length is the size of the whole HOB, so it must cover the 24-byte header and the 4-byte value,
// 28 bytes at least. With a Length of 32, the last 4 bytes stay zero and the next HOB starts 32
// bytes further on.
void TestFirmware::AddGuidHob(const EFI_GUID &Name, UINT16 Length, UINT32 Value) {
  auto *Bytes = reinterpret_cast<UINT8 *>(HobStorage_.data()) + HobUsed_;
  std::memset(Bytes, 0, Length);
  EFI_HOB_GUID_TYPE Header = {{EFI_HOB_TYPE_GUID_EXTENSION, Length, 0}, Name};
  std::memcpy(Bytes, &Header, sizeof(Header));
  std::memcpy(Bytes + sizeof(Header), &Value, sizeof(Value));
  HobUsed_ += Length;
}

// HobUsed_ does not move past the end marker, so a HOB added later overwrites it. Call this again
// after adding more, or the list has no end.
void TestFirmware::InstallHobList() {
  auto *Bytes = reinterpret_cast<UINT8 *>(HobStorage_.data()) + HobUsed_;
  const EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(End), 0};
  std::memcpy(Bytes, &End, sizeof(End));
  mHobList = HobStorage_.data();
}

// Offers the list through the system table's configuration table and leaves mHobList alone, unlike
// InstallHobList. There is a single entry, so a second call replaces the first list.
void TestFirmware::SetHobList(void *HobList) {
  Configuration_.VendorGuid = gEfiHobListGuid;
  Configuration_.VendorTable = HobList;
  System.NumberOfTableEntries = 1;
  System.ConfigurationTable = &Configuration_;
}

EFI_STATUS TestFirmware::AllocateSmm(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  // A wrong memory type is recorded, but the allocation goes on so that the rest of the driver's
  // path still runs.
  if (PoolType != EfiRuntimeServicesData) {
    Misuse("SMM pool asked for memory type " + std::to_string(PoolType));
  }
  if (Buffer == nullptr) {
    Misuse("SMM pool asked for without a place for the address");
    return EFI_INVALID_PARAMETER;
  }
  // Counted before the comparison, so FailAllocation numbers requests from 1, and a request that
  // fails is counted and has its size recorded too.
  SmmAllocations++;
  SmmAllocationSizes.push_back(Size);
  if (SmmAllocations == Knobs.FailAllocation) {
    *Buffer = nullptr;
    return EFI_OUT_OF_RESOURCES;
  }
  if (Size > kLargestBlock) {
    Misuse("SMM pool asked for an implausible size: " + std::to_string(Size));
    return EFI_OUT_OF_RESOURCES;
  }
  // Normally rounded up to 8 bytes, so a request for 20 gives 24. The exact size instead puts the
  // end of the block right after the last requested byte, where AddressSanitizer catches an
  // overrun of even one byte.
  const size_t Bytes = Knobs.ExactSizeAllocations ? Size : (Size + 7) & ~size_t{7};
  // A request for zero bytes still gets a one-byte block, which has its own address and can be
  // freed like the others.
  auto *Block = new UINT8[Bytes == 0 ? 1 : Bytes];
  std::memset(Block, kStaleFill, Bytes);
  Live_.insert(Block);
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS TestFirmware::Free(VOID *Buffer, bool Smm) {
  (Smm ? SmmFrees : BootFrees)++;
  // Erasing from Live_ is the ownership test: a block freed twice or never handed out is not
  // found, and returning here keeps it away from delete.
  if (Live_.erase(Buffer) != 1) {
    Misuse(std::string(Smm ? "SMM" : "boot-services") + " pool given a block that is not live");
    return EFI_INVALID_PARAMETER;
  }
  delete[] static_cast<UINT8 *>(Buffer);
  if (!Smm) {
    // Every block this firmware hands out is SMM pool.
    Misuse("an SMM block was given to the boot-services pool");
  }
  // SmmFreeStatus changes only the answer. The block is already gone, so a driver that is told of
  // an error must not use or free it again.
  return Smm ? Knobs.SmmFreeStatus : EFI_SUCCESS;
}

EFI_STATUS TestFirmware::LocateSmm(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr || Registration != nullptr) {
    Misuse("SMM lookup without GUID or result, or with a Registration");
    return EFI_INVALID_PARAMETER;
  }
  if (Same(*Protocol, gEfiSmmStatusCodeProtocolGuid)) {
    SmmStatusCodeLookups++;
    // The count includes the current lookup: with SmmStatusCodeMissingLookups at 2, the first two
    // lookups fail and the third finds the protocol.
    if (Knobs.SmmStatusCode && SmmStatusCodeLookups > Knobs.SmmStatusCodeMissingLookups) {
      *Interface = &SmmStatusCode;
      return EFI_SUCCESS;
    }
  } else if (Same(*Protocol, gEfiSmmVariableProtocolGuid)) {
    SmmVariableLookups++;
    // Checked before the SmmVariable knob, so it wins when both are set. The caller gets success
    // together with a null interface and has to check both.
    if (Knobs.SmmVariableLookupAnswersNull) {
      *Interface = nullptr;
      return EFI_SUCCESS;
    }
    if (Knobs.SmmVariable) {
      *Interface = &SmmVariable;
      return EFI_SUCCESS;
    }
  }
  *Interface = Knobs.LocateLeavesGarbage ? kStalePointer : nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS TestFirmware::LocateBoot(const EFI_GUID *Protocol, VOID *Registration,
                                    VOID **Interface) {
  if (Protocol == nullptr || Interface == nullptr || Registration != nullptr) {
    Misuse("boot-services lookup without GUID or result, or with a Registration");
    return EFI_INVALID_PARAMETER;
  }
  // The runtime status code protocol is the only one this lookup knows; any other GUID ends in
  // EFI_NOT_FOUND.
  if (Same(*Protocol, gEfiStatusCodeRuntimeProtocolGuid)) {
    RuntimeStatusCodeLookups++;
    if (Knobs.RuntimeStatusCode) {
      *Interface = &RuntimeStatusCode;
      return EFI_SUCCESS;
    }
  }
  *Interface = Knobs.LocateLeavesGarbage ? kStalePointer : nullptr;
  return EFI_NOT_FOUND;
}

EFI_STATUS TestFirmware::GetVariable(bool ViaSmm, const CHAR16 *Name, const EFI_GUID *Vendor,
                                     UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  (ViaSmm ? SmmGetVariableCalls : RuntimeGetVariableCalls)++;
  // A null Data is accepted at this point, because a caller asking only for the size passes none.
  if (Name == nullptr || Vendor == nullptr || DataSize == nullptr || Attributes != nullptr) {
    Misuse("variable read without name, vendor or size, or with Attributes");
    return EFI_INVALID_PARAMETER;
  }
  // Runs before the search, so a variable that the hook adds, changes or removes already counts
  // for this very call.
  if (DuringGetVariable) {
    DuringGetVariable();
  }
  const std::u16string Wanted = Text16(Name);
  for (const StoredVariable &Variable : Variables) {
    if (Variable.Name != Wanted || !Same(Variable.Vendor, *Vendor)) {
      continue;
    }
    // The forced error comes before the size check and leaves the caller's DataSize untouched.
    if (EFI_ERROR(Variable.ForcedStatus)) {
      return Variable.ForcedStatus;
    }
    // A size query ends here: with *DataSize at 0 and 4 stored bytes, the caller gets
    // EFI_BUFFER_TOO_SMALL and a size of 4, and Data is not looked at.
    if (Variable.Data.size() > *DataSize) {
      *DataSize = Variable.Data.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    // Reached only when the claimed size is large enough, so a null buffer here contradicts the
    // size the caller gave.
    if (Data == nullptr && !Variable.Data.empty()) {
      Misuse("variable read into no buffer");
      return EFI_INVALID_PARAMETER;
    }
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

EFI_STATUS TestFirmware::Listen(bool ViaSmm, const void *This, EFI_STATUS_CODE_TYPE Type,
                                EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                const EFI_GUID *CallerId, const EFI_STATUS_CODE_DATA *Record) {
  if (CallerId == nullptr || Record == nullptr) {
    Misuse("a report without caller id or record");
    return EFI_INVALID_PARAMETER;
  }
  // Recorded only; the report is still captured below, so a test can look at its contents as well.
  if (ViaSmm && This != &SmmStatusCode) {
    Misuse("the SMM listener was called with another This");
  }
  CapturedReport Report;
  Report.ViaSmm = ViaSmm;
  Report.This = This;
  Report.Type = Type;
  Report.Value = Value;
  Report.Instance = Instance;
  Report.CallerId = *CallerId;
  Report.RecordAddress = Record;
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Record);
  // Copies the header and the Size bytes after it, because the record belongs to the caller and
  // may be gone once this call returns.
  Report.Record.assign(Bytes, Bytes + sizeof(EFI_STATUS_CODE_DATA) + Record->Size);
  // The data follows the 20-byte header, so it is not 8-byte aligned: copy what is read.
  const UINT8 *Data = Bytes + sizeof(EFI_STATUS_CODE_DATA);

  // The size has to match exactly here. A record that fits neither this form nor the assertion
  // form is still stored, with its raw bytes but without decoded fields.
  if (Same(Record->Type, gDebugMessageDataGuid) && Record->Size == sizeof(DEBUG_MESSAGE_RECORD)) {
    DEBUG_MESSAGE_RECORD Message;
    DecodeMessageRecord(Data, Record->Size, Message);
    Report.IsMessage = true;
    Report.Level = Message.ErrorLevel;
    // A message record points at the caller's format and arguments: read them now, while
    // they exist.
    Report.Format = Message.Format;
    // With FollowMessageArguments off, the format pointer is kept but neither the text nor the
    // arguments behind it are read.
    if (FollowMessageArguments && Message.Format != nullptr) {
      Report.Message =
          FormatMessage(*this, Message.Format,
                        reinterpret_cast<const UINT8 *>(Message.VaListMarker), Report.Arguments);
      if (EchoMessagesToStderr) {
        std::fprintf(stderr, "%s", Report.Message.c_str());
      }
    }
  } else if (Same(Record->Type, gEfiStatusCodeSpecificDataGuid) &&
             Record->Size >= DEBUG_ASSERT_HEAD_SIZE + 2) {
    Report.IsAssertion = true;
    ASSERTION_TEXT Text;
    DecodeAssertionRecord(Data, Record->Size, Text);
    Report.Line = Text.Line;
    // The lengths come from the decoder, so the copy does not depend on finding a terminator
    // inside the record.
    Report.File.assign(Text.File, Text.FileLength);
    Report.Expression.assign(Text.Expression, Text.ExpressionLength);
  }
  Reports.push_back(std::move(Report));
  // Returned after the report is stored, so a listener told to fail still shows what the driver
  // sent.
  return Knobs.ListenerStatus;
}

// Returns copies in the order of arrival, so the result stays valid when further reports make
// Reports grow.
std::vector<CapturedReport> TestFirmware::Assertions() const {
  std::vector<CapturedReport> Found;
  for (const CapturedReport &Report : Reports) {
    if (Report.IsAssertion) {
      Found.push_back(Report);
    }
  }
  return Found;
}

std::vector<CapturedReport> TestFirmware::Messages() const {
  std::vector<CapturedReport> Found;
  for (const CapturedReport &Report : Reports) {
    if (Report.IsMessage) {
      Found.push_back(Report);
    }
  }
  return Found;
}

}  // namespace kbolt::test
