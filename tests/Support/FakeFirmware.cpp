/*
 * Answers the firmware calls of a driver under test from memory: register addresses, SMM pool and
 * protocols, status code reports, boot pool and the configuration table. Each constructor fills a
 * service table with the free functions below and stores its object in a file-level pointer,
 * through which those functions reach the counters, scripted failures and stored data; the
 * destructor clears the pointer. An object must therefore outlive all calls through its table, and
 * a second one of the same type would take over the pointer. Assertion reports arrive through a
 * protocol that the SMM fake puts in its own database.
 */
#include "tests/Support/FakeFirmware.h"

#include <cstdlib>
#include <cstring>

#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"

namespace kbolt::test {

namespace {

// The entry points carry no context, so each fake keeps its one live instance here.
FakeRegisterAccess *gRegisterAccess;
FakeSmst *gFakeSmst;
FakeBootFirmware *gBootFirmware;

UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *Record) {
  gRegisterAccess->Calls++;
  gRegisterAccess->Records.push_back(*Record);
  // Only the low 16 bits of Segment count. Segment 0 with configuration address 0x000FC000 gives
  // FAKE_ECAM_BASE + 0x000FC000, the CONFIG0 of the controller tests.
  return FAKE_ECAM_BASE + (Record->Segment & 0xFFFF) * FAKE_ECAM_SEGMENT_STRIDE +
         Record->ConfigurationAddress;
}

// Blocks owns the memory until it is released or the fake is destroyed. It comes zeroed, and a
// request for 0 bytes still gets one byte, so it has an address of its own.
VOID *TakeBlock(std::vector<VOID *> &Blocks, UINTN Size) {
  VOID *Block = std::calloc(1, Size == 0 ? 1 : Size);
  Blocks.push_back(Block);
  return Block;
}

// Only a pointer found in the list is freed; any other is ignored, and the callers still report
// success. The return must follow the erase, which invalidates the iterator.
void ReleaseBlock(std::vector<VOID *> &Blocks, VOID *Block) {
  for (auto It = Blocks.begin(); It != Blocks.end(); ++It) {
    if (*It == Block) {
      Blocks.erase(It);
      std::free(Block);
      return;
    }
  }
}

EFI_STATUS EFIAPI SmmAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  gFakeSmst->Allocations++;
  // The count is raised before the comparison, so just one call fails: with the count at 2 and
  // FailAllocation at 3, the next call fails and the one after it succeeds.
  if (gFakeSmst->Allocations == gFakeSmst->FailAllocation) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Buffer = TakeBlock(gFakeSmst->Blocks, Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmFreePool(VOID *Buffer) {
  ReleaseBlock(gFakeSmst->Blocks, Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmInstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                              EFI_INTERFACE_TYPE, VOID *Interface) {
  gFakeSmst->InstallCalls++;
  // A scripted failure leaves both the handle and the database as they were.
  if (EFI_ERROR(gFakeSmst->InstallStatus)) {
    return gFakeSmst->InstallStatus;
  }
  if (*Handle == nullptr) {
    // Any distinct non-null value serves as a handle.
    *Handle = reinterpret_cast<EFI_HANDLE>(0x1000 + gFakeSmst->Database.size());
  }
  // Duplicates are not refused. SmmLocateProtocol returns the first match, so an earlier entry
  // hides a later one with the same GUID.
  gFakeSmst->Database.push_back({*Handle, *Protocol, Interface});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmmLocateProtocol(const EFI_GUID *Protocol, VOID *, VOID **Interface) {
  // Logged before the search, so failed lookups count in LocateCount too.
  gFakeSmst->Located.push_back(*Protocol);
  for (const auto &Entry : gFakeSmst->Database) {
    if (std::memcmp(&Entry.Guid, Protocol, sizeof(EFI_GUID)) == 0) {
      *Interface = Entry.Interface;
      return EFI_SUCCESS;
    }
  }
  *Interface = gFakeSmst->FailedLookupLeaves;
  // A miss is told by the status alone: *Interface now holds FailedLookupLeaves, which a test may
  // set to something other than null.
  return EFI_NOT_FOUND;
}

// Keeps the expression text of every assertion record: after the 40-byte head come the
// optional "[name] " prefix, the file name and the expression, each NUL-terminated but the
// prefix.
EFI_STATUS EFIAPI ReportStatusCode(const EFI_SMM_STATUS_CODE_PROTOCOL *, EFI_STATUS_CODE_TYPE Type,
                                   EFI_STATUS_CODE_VALUE, UINT32, const EFI_GUID *,
                                   EFI_STATUS_CODE_DATA *Data) {
  if (Type != ASSERT_REPORT_TYPE || Data == nullptr) {
    return EFI_SUCCESS;
  }
  const char *Record = reinterpret_cast<const char *>(Data) + Data->HeaderSize;
  const char *Text = Record + 40;
  // For "[Drv] Main.c", a NUL and "x > 0", the prefix is skipped to reach "Main.c", and the step
  // of 6 + 1 below then lands on "x > 0".
  if (*Text == '[') {
    const char *Close = std::strstr(Text, "] ");
    Text = Close != nullptr ? Close + 2 : Text;
  }
  Text += std::strlen(Text) + 1;
  gFakeSmst->Assertions.emplace_back(Text);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  gBootFirmware->AllocateCalls++;
  // Unlike the SMM pool's single failure, this status applies to every call for as long as it is
  // set.
  if (EFI_ERROR(gBootFirmware->AllocateStatus)) {
    return gBootFirmware->AllocateStatus;
  }
  *Buffer = TakeBlock(gBootFirmware->Blocks, Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootFreePool(VOID *Buffer) {
  gBootFirmware->FreeCalls++;
  // A refused free keeps the block in the list, so the destructor still releases it.
  if (EFI_ERROR(gBootFirmware->FreeStatus)) {
    return gBootFirmware->FreeStatus;
  }
  ReleaseBlock(gBootFirmware->Blocks, Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootInstallConfigurationTable(const EFI_GUID *Guid, VOID *Table) {
  gBootFirmware->InstallTableCalls++;
  if (EFI_ERROR(gBootFirmware->InstallTableStatus)) {
    return gBootFirmware->InstallTableStatus;
  }
  // The entry is published before the callback runs, so the callback already finds the table
  // through the system table.
  gBootFirmware->AddEntry(*Guid, Table);
  if (gBootFirmware->OnInstallTable) {
    gBootFirmware->OnInstallTable(Table);
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI BootLocateProtocol(const EFI_GUID *, VOID *, VOID **Interface) {
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

}  // namespace

FakeRegisterAccess::FakeRegisterAccess() {
  Protocol.GetRegisterAddress = GetRegisterAddress;
  gRegisterAccess = this;
}

FakeRegisterAccess::~FakeRegisterAccess() {
  gRegisterAccess = nullptr;
}

FakeSmst::FakeSmst() {
  Table.Hdr.Signature = SMM_SMST_SIGNATURE;
  Table.SmmAllocatePool = SmmAllocatePool;
  Table.SmmFreePool = SmmFreePool;
  Table.SmmInstallProtocolInterface = SmmInstallProtocolInterface;
  Table.SmmLocateProtocol = SmmLocateProtocol;
  StatusCode.ReportStatusCode = ReportStatusCode;
  gFakeSmst = this;
  // Goes straight into the database, so it is not counted in InstallCalls. As the first entry it
  // gets handle 0x100.
  Install(gEfiSmmStatusCodeProtocolGuid, &StatusCode);
}

FakeSmst::~FakeSmst() {
  for (VOID *Block : Blocks) {
    std::free(Block);
  }
  gFakeSmst = nullptr;
}

unsigned FakeSmst::LocateCount(const EFI_GUID &Guid) const {
  unsigned Count = 0;
  for (const EFI_GUID &Entry : Located) {
    Count += std::memcmp(&Entry, &Guid, sizeof(EFI_GUID)) == 0 ? 1 : 0;
  }
  return Count;
}

// Handles start at 0x100 here and at 0x1000 for installs made through the table, with the database
// size added, so an entry's origin shows in its handle.
void FakeSmst::Install(const EFI_GUID &Guid, VOID *Interface) {
  Database.push_back({reinterpret_cast<EFI_HANDLE>(0x100 + Database.size()), Guid, Interface});
}

FakeBootFirmware::FakeBootFirmware() {
  System.Hdr.Signature = EFI_SYSTEM_TABLE_SIGNATURE;
  // Points into this same object, so the fake must stay where it was built.
  System.BootServices = &Boot;
  Boot.Hdr.Signature = EFI_BOOT_SERVICES_SIGNATURE;
  Boot.AllocatePool = BootAllocatePool;
  Boot.FreePool = BootFreePool;
  Boot.InstallConfigurationTable = BootInstallConfigurationTable;
  Boot.LocateProtocol = BootLocateProtocol;
  gBootFirmware = this;
  Publish();
}

FakeBootFirmware::~FakeBootFirmware() {
  for (VOID *Block : Blocks) {
    std::free(Block);
  }
  gBootFirmware = nullptr;
}

// A known GUID has its table replaced in place and the entry count stays the same. A null table is
// stored as well, after which Find answers as for an absent GUID.
void FakeBootFirmware::AddEntry(const EFI_GUID &Guid, VOID *Table) {
  for (auto &Entry : Entries) {
    if (std::memcmp(&Entry.VendorGuid, &Guid, sizeof(EFI_GUID)) == 0) {
      Entry.VendorTable = Table;
      Publish();
      return;
    }
  }
  Entries.push_back({Guid, Table});
  Publish();
}

// Must run after each change to Entries: growth can move the array and leave ConfigurationTable
// pointing at freed memory.
void FakeBootFirmware::Publish() {
  System.NumberOfTableEntries = Entries.size();
  System.ConfigurationTable = Entries.empty() ? nullptr : Entries.data();
}

VOID *FakeBootFirmware::Find(const EFI_GUID &Guid) const {
  for (const auto &Entry : Entries) {
    if (std::memcmp(&Entry.VendorGuid, &Guid, sizeof(EFI_GUID)) == 0) {
      return Entry.VendorTable;
    }
  }
  return nullptr;
}

}  // namespace kbolt::test
