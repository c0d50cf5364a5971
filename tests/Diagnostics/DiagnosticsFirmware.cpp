/*
 * Turns the driver's firmware calls into method calls on one test object. The service table
 * entries are plain functions without a context argument, so they forward through a file-local
 * pointer that the constructor sets and the destructor clears. The methods count the calls, answer
 * according to the switches a test has set, and keep their data in the object. Reports are copied
 * and decoded while the call is still running, because the record and the strings and arguments it
 * points to may be gone afterwards.
 */
#include "DiagnosticsFirmware.h"

#include <cstdio>
#include <cstring>

#include "Guid/StatusCodeDataType.h"
#include "Platform/HobLib.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/ServiceTables.h"

namespace kbolt::diagnostics_test {
namespace {

// One instance at a time: a second one would take over the calls of the first, and destroying
// either clears the pointer for both.
DiagnosticsFirmware *gFirmware;

// The explicit length keeps zero bytes inside the GUID, and the string gives std::map an ordered
// key.
std::string GuidKey(const EFI_GUID &Guid) {
  return std::string(reinterpret_cast<const char *>(&Guid), sizeof(Guid));
}

EFI_STATUS EFIAPI FakeSmmAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  // EXPECT_EQ marks the test as failed but does not return, so the allocation still goes ahead
  // with a wrong pool type.
  EXPECT_EQ(PoolType, EfiRuntimeServicesData);
  return gFirmware->Allocate(Size, Buffer);
}
EFI_STATUS EFIAPI FakeSmmFreePool(VOID *Buffer) {
  return gFirmware->Free(Buffer, true);
}
// The constructor gives the boot table no AllocatePool. A boot-side free therefore releases a
// block of the same arena and differs only in its counter and status.
EFI_STATUS EFIAPI FakeBootFreePool(VOID *Buffer) {
  return gFirmware->Free(Buffer, false);
}

EFI_STATUS EFIAPI FakeSmmLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                        VOID **Interface) {
  EXPECT_EQ(Registration, nullptr);
  return gFirmware->LocateSmm(Protocol, Interface);
}
EFI_STATUS EFIAPI FakeBootLocateProtocol(const EFI_GUID *Protocol, VOID *Registration,
                                         VOID **Interface) {
  EXPECT_EQ(Registration, nullptr);
  return gFirmware->LocateBoot(Protocol, Interface);
}

EFI_STATUS EFIAPI FakeSmmGetVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 *Attributes,
                                     UINTN *DataSize, VOID *Data) {
  EXPECT_EQ(Attributes, nullptr);
  // Counted before the store answers, so size probes and failed reads are included.
  gFirmware->SmmGetVariableCalls++;
  return gFirmware->GetVariable(Name, Guid, DataSize, Data);
}
EFI_STATUS EFIAPI FakeRuntimeGetVariable(const CHAR16 *Name, const EFI_GUID *Guid,
                                         UINT32 *Attributes, UINTN *DataSize, VOID *Data) {
  EXPECT_EQ(Attributes, nullptr);
  gFirmware->RuntimeGetVariableCalls++;
  return gFirmware->GetVariable(Name, Guid, DataSize, Data);
}

EFI_STATUS EFIAPI FakeSmmReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *This,
                                          EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                          UINT32 Instance, const EFI_GUID *CallerId,
                                          EFI_STATUS_CODE_DATA *Data) {
  // This is kept so that a test can compare it with the located protocol; the runtime service has
  // no such argument and passes null.
  return gFirmware->Capture(true, This, Type, Value, Instance, CallerId, Data);
}
EFI_STATUS EFIAPI FakeRuntimeReportStatusCode(EFI_STATUS_CODE_TYPE Type,
                                              EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                              const EFI_GUID *CallerId,
                                              EFI_STATUS_CODE_DATA *Data) {
  return gFirmware->Capture(false, nullptr, Type, Value, Instance, CallerId, Data);
}

// Formats the way a listener would, reading one 8-byte slot per directive.
std::string FormatMessage(const char *Format, const UINT8 *Slots, std::vector<UINT64> &Arguments) {
  std::string Out;
  // Arguments doubles as the read position: its size before the push is the slot index, so the
  // third directive reads at byte 16.
  auto NextSlot = [&]() {
    UINT64 Value;
    std::memcpy(&Value, Slots + 8 * Arguments.size(), sizeof(Value));
    Arguments.push_back(Value);
    return Value;
  };
  for (const char *Cursor = Format; *Cursor != '\0'; Cursor++) {
    if (*Cursor != '%') {
      Out += *Cursor;
      continue;
    }
    // The length modifier changes nothing because a slot is 8 bytes wide: %d and %ld both print
    // the full slot as a signed 64-bit value.
    Cursor++;
    while (*Cursor == 'l') {
      Cursor++;
    }
    char Text[32];
    switch (*Cursor) {
      case 'r':
        Out += StatusName(NextSlot());
        break;
      case 'a':
        // The slot holds the address of a string, which must still be readable while the report
        // runs.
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
        // Takes no slot, so the directives after it stay in step with their arguments.
        Out += '%';
        break;
      default:
        // Whether an unknown directive takes a slot cannot be told, so formatting stops with the
        // text built so far. A lone % at the end also lands here, on the terminator, and returning
        // keeps the loop from stepping past it.
        ADD_FAILURE() << "directive the driver does not use in \"" << Format << "\"";
        return Out;
    }
  }
  return Out;
}

}  // namespace

// The 16 bytes of a GUID have no padding between the fields, so comparing memory compares the
// values.
bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return std::memcmp(&Left, &Right, sizeof(EFI_GUID)) == 0;
}

std::string StatusName(EFI_STATUS Status) {
  static const std::map<EFI_STATUS, std::string> Names = {
      {EFI_SUCCESS, "EFI_SUCCESS"},           {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},   {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"}, {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},       {EFI_TIMEOUT, "EFI_TIMEOUT"},
  };
  const auto Found = Names.find(Status);
  if (Found != Names.end()) {
    return Found->second;
  }
  // A status outside the table still has to be readable in a failure message, so it comes out as
  // hex.
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Status));
  return Text;
}

// Vectors of UINT64 keep both stores aligned to 8 bytes: 1 << 17 slots make a 1 MiB pool and 512
// slots make 4096 bytes of HOBs. Neither may be resized later, since addresses into them are
// handed out.
DiagnosticsFirmware::DiagnosticsFirmware() : Arena(1 << 17), HobStorage(512) {
  gFirmware = this;
  Smst.Hdr.Signature = SMM_SMST_SIGNATURE;
  Smst.SmmAllocatePool = FakeSmmAllocatePool;
  Smst.SmmFreePool = FakeSmmFreePool;
  Smst.SmmLocateProtocol = FakeSmmLocateProtocol;
  Boot.FreePool = FakeBootFreePool;
  Boot.LocateProtocol = FakeBootLocateProtocol;
  Runtime.GetVariable = FakeRuntimeGetVariable;
  System.BootServices = &Boot;
  System.RuntimeServices = &Runtime;
  SmmStatusCode.ReportStatusCode = FakeSmmReportStatusCode;
  RuntimeStatusCode.ReportStatusCode = FakeRuntimeReportStatusCode;
  SmmVariable.SmmGetVariable = FakeSmmGetVariable;

  // The arena is registered as the single SMRAM range, so each pool block lies inside what the
  // driver knows as SMRAM. The size is in bytes, hence the factor for the slot width.
  Smram.PhysicalStart = Smram.CpuStart = reinterpret_cast<UINT64>(Arena.data());
  Smram.PhysicalSize = Arena.size() * sizeof(UINT64);
  mSmramRanges = &Smram;
  mSmramRangeCount = 1;
  // The HOB list pointer is left out here; InstallHobList sets it once a test has added its HOBs.
  gSmst = &Smst;
  gST = &System;
  gBS = &Boot;
  gRT = &Runtime;
}

// These pointers lead into this object, so the driver must make no more firmware calls once it is
// gone.
DiagnosticsFirmware::~DiagnosticsFirmware() {
  gSmst = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  mSmramRanges = nullptr;
  mSmramRangeCount = 0;
  mHobList = nullptr;
  gFirmware = nullptr;
}

void DiagnosticsFirmware::DetachSmst() {
  // Only the driver's pointer goes. The table and the arena stay, so blocks allocated earlier
  // remain live.
  gSmst = nullptr;
}

void DiagnosticsFirmware::SetVariable(const std::u16string &Name, const EFI_GUID &Guid,
                                      std::vector<UINT8> Bytes) {
  // Replaces an earlier value. An empty vector stores a variable of size 0, which is not the same
  // as a missing one.
  Variables[{Name, GuidKey(Guid)}] = std::move(Bytes);
}

void DiagnosticsFirmware::RemoveVariable(const std::u16string &Name, const EFI_GUID &Guid) {
  Variables.erase({Name, GuidKey(Guid)});
}

// Length covers the whole HOB: 24 header bytes, then the data, so it must be at least 28 to hold
// Value. A multiple of 8, such as 32, keeps the next HOB aligned. All HOBs and the 8-byte end
// marker have to fit in the 4096 bytes of storage.
void DiagnosticsFirmware::AddGuidHob(const EFI_GUID &Name, UINT16 Length, UINT32 Value) {
  auto *Bytes = reinterpret_cast<UINT8 *>(HobStorage.data()) + HobUsed;
  std::memset(Bytes, 0, Length);
  EFI_HOB_GUID_TYPE Header = {{EFI_HOB_TYPE_GUID_EXTENSION, Length, 0}, Name};
  std::memcpy(Bytes, &Header, sizeof(Header));
  std::memcpy(Bytes + sizeof(Header), &Value, sizeof(Value));
  HobUsed += Length;
}

void DiagnosticsFirmware::InstallHobList() {
  auto *Bytes = reinterpret_cast<UINT8 *>(HobStorage.data()) + HobUsed;
  const EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(End), 0};
  // HobUsed does not move past the marker, so a HOB added later overwrites it and the list has to
  // be installed again.
  std::memcpy(Bytes, &End, sizeof(End));
  mHobList = HobStorage.data();
}

EFI_STATUS DiagnosticsFirmware::Allocate(UINTN Size, VOID **Buffer) {
  SmmAllocations++;
  // With a value of 2 the next two calls fail and the third goes on to the arena. Failed attempts
  // are counted in SmmAllocations too.
  if (FailNextAllocations > 0) {
    FailNextAllocations--;
    return EFI_OUT_OF_RESOURCES;
  }
  // A bump arena, rewound whenever it is empty: every report gives its block back.
  if (Live.empty()) {
    ArenaUsed = 0;
  }
  // Rounds up to whole slots: 20 bytes take 3 slots, so the next block starts 24 bytes further on.
  const size_t Slots = (Size + 7) / 8;
  // Space freed while another block is live is not reused, so the arena can fill up until the last
  // live block is returned.
  if (ArenaUsed + Slots > Arena.size()) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = Arena.data() + ArenaUsed;
  // Stale bytes, so that a record field left unwritten shows.
  std::memset(*Buffer, 0xA5, Slots * 8);
  ArenaUsed += Slots;
  Live.insert(*Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS DiagnosticsFirmware::Free(VOID *Buffer, bool Smm) {
  (Smm ? SmmFrees : BootFrees)++;
  // The block leaves Live even when SmmFreeStatus then reports an error, so LiveBlocks shows what
  // was handed back and not what the driver was told.
  EXPECT_EQ(Live.erase(Buffer), 1u) << "freeing a block that is not live";
  return Smm ? SmmFreeStatus : EFI_SUCCESS;
}

EFI_STATUS DiagnosticsFirmware::LocateSmm(const EFI_GUID *Protocol, VOID **Interface) {
  *Interface = nullptr;
  if (SameGuid(*Protocol, gEfiSmmStatusCodeProtocolGuid)) {
    SmmStatusCodeLookups++;
    // The counter has already moved: with SmmStatusCodeMissingLookups at 2, lookups 1 and 2 fail
    // and lookup 3 finds the listener.
    if (!SmmStatusCodePresent || SmmStatusCodeLookups <= SmmStatusCodeMissingLookups) {
      return EFI_NOT_FOUND;
    }
    *Interface = &SmmStatusCode;
    return EFI_SUCCESS;
  }
  if (SameGuid(*Protocol, gEfiSmmVariableProtocolGuid)) {
    SmmVariableLookups++;
    if (!SmmVariablePresent) {
      return EFI_NOT_FOUND;
    }
    *Interface = &SmmVariable;
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS DiagnosticsFirmware::LocateBoot(const EFI_GUID *Protocol, VOID **Interface) {
  *Interface = nullptr;
  if (SameGuid(*Protocol, gEfiStatusCodeRuntimeProtocolGuid)) {
    // Counted whether or not the listener is present; an absent one falls through to the answer
    // for an unknown GUID.
    RuntimeStatusCodeLookups++;
    if (RuntimeStatusCodePresent) {
      *Interface = &RuntimeStatusCode;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS DiagnosticsFirmware::GetVariable(const CHAR16 *Name, const EFI_GUID *Guid,
                                            UINTN *DataSize, VOID *Data) {
  // Runs before the search, so the hook may change the store without invalidating an iterator or
  // reference held here.
  if (DuringGetVariable) {
    DuringGetVariable();
  }
  std::u16string Key;
  for (const CHAR16 *Cursor = Name; *Cursor != 0; Cursor++) {
    Key += static_cast<char16_t>(*Cursor);
  }
  const auto Found = Variables.find({Key, GuidKey(*Guid)});
  if (Found == Variables.end()) {
    return EFI_NOT_FOUND;
  }
  const std::vector<UINT8> &Bytes = Found->second;
  // A short buffer is left untouched and the needed size goes back: 4 stored bytes read with a
  // size of 2 return 4, and the caller can retry.
  if (*DataSize < Bytes.size()) {
    *DataSize = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Data, Bytes.data(), Bytes.size());
  *DataSize = Bytes.size();
  return EFI_SUCCESS;
}

EFI_STATUS DiagnosticsFirmware::Capture(bool ViaSmm, const void *This, EFI_STATUS_CODE_TYPE Type,
                                        EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                        const EFI_GUID *CallerId,
                                        const EFI_STATUS_CODE_DATA *Record) {
  CapturedReport Report;
  Report.ViaSmm = ViaSmm;
  Report.This = This;
  Report.Type = Type;
  Report.Value = Value;
  Report.Instance = Instance;
  Report.CallerId = *CallerId;
  // Kept for comparing addresses only; the driver may free the record after the call, so it must
  // not be followed later.
  Report.RecordAddress = Record;
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Record);
  Report.Record.assign(Bytes, Bytes + Record->HeaderSize + Record->Size);
  const UINT8 *Data = Bytes + Record->HeaderSize;

  if (SameGuid(Record->Type, gDebugMessageDataGuid) &&
      Record->Size == sizeof(DEBUG_MESSAGE_RECORD)) {
    DEBUG_MESSAGE_RECORD Message;
    // The data begins 20 bytes into the record, where 8-byte fields may be misaligned, so it is
    // copied out before use.
    std::memcpy(&Message, Data, sizeof(Message));
    Report.IsMessage = true;
    Report.Level = Message.ErrorLevel;
    Report.Format = Message.Format;
    Report.Message = FormatMessage(
        Message.Format, reinterpret_cast<const UINT8 *>(Message.VaListMarker), Report.Arguments);
    if (EchoMessagesToStderr) {
      std::fprintf(stderr, "%s", Report.Message.c_str());
    }
  } else if (SameGuid(Record->Type, gEfiStatusCodeSpecificDataGuid) &&
             Record->Size >= DEBUG_ASSERT_HEAD_SIZE + 2) {
    // The + 2 leaves room for the terminators of the file name and the expression, both of which
    // may be empty.
    Report.IsAssertion = true;
    std::memcpy(&Report.Line, Data + DEBUG_ASSERT_LINE_OFFSET, sizeof(Report.Line));
    const std::string Text(reinterpret_cast<const char *>(Data + DEBUG_ASSERT_HEAD_SIZE),
                           Record->Size - DEBUG_ASSERT_HEAD_SIZE);
    size_t Start = 0;
    const std::string Prefix = "[KestrelBolt] ";
    if (Text.compare(0, Prefix.size(), Prefix) == 0) {
      Start = Prefix.size();
    }
    // For "[KestrelBolt] a.c", a zero, "x > 0" and a zero, Start is 14 and FileEnd is 17. The file
    // takes 3 characters, and the expression runs from 18 to the zero at 23, which is 5
    // characters.
    const size_t FileEnd = Text.find('\0', Start);
    Report.File = Text.substr(Start, FileEnd - Start);
    Report.Expression = Text.substr(FileEnd + 1, Text.find('\0', FileEnd + 1) - FileEnd - 1);
  }
  Reports.push_back(std::move(Report));
  // Returned after the report is stored, so a test can make the listener fail and still inspect
  // what it received.
  return ListenerStatus;
}

std::vector<CapturedReport> DiagnosticsFirmware::Assertions() const {
  // Copies in order of delivery, which stay valid when later reports make Reports grow.
  std::vector<CapturedReport> Found;
  for (const CapturedReport &Report : Reports) {
    if (Report.IsAssertion) {
      Found.push_back(Report);
    }
  }
  return Found;
}

std::vector<CapturedReport> DiagnosticsFirmware::Messages() const {
  std::vector<CapturedReport> Found;
  for (const CapturedReport &Report : Reports) {
    if (Report.IsMessage) {
      Found.push_back(Report);
    }
  }
  return Found;
}

void DiagnosticsTest::SetUp() {
  // The reset comes first so that it cannot undo the pointers the firmware's constructor installs.
  HostResetModuleState();
  Firmware = std::make_unique<DiagnosticsFirmware>();
}

void DiagnosticsTest::TearDown() {
  // The firmware goes first and takes its pointers back; the reset then clears what the test left
  // in the driver.
  Firmware.reset();
  HostResetModuleState();
}

}  // namespace kbolt::diagnostics_test
