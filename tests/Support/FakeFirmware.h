// Small firmware stand-ins for the controller tests: the register-access protocol over a
// fake configuration window, an SMM services table with a protocol database and pool, and
// a system table with boot services for the TSC frequency entry. Each can be told to fail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Pi/PiSmmCis.h"
#include "Protocol/RegisterAccess.h"
#include "Protocol/SmmStatusCode.h"

namespace kbolt::test {

// Configuration register 0 of segment S, bus B, device D, function F lies at
// FAKE_ECAM_BASE + S * FAKE_ECAM_SEGMENT_STRIDE + (B << 20 | D << 15 | F << 12).
inline constexpr uint64_t FAKE_ECAM_BASE = 0xE0000000;
inline constexpr uint64_t FAKE_ECAM_SEGMENT_STRIDE = 0x10000000;

struct FakeRegisterAccess {
  FakeRegisterAccess();
  ~FakeRegisterAccess();

  REGISTER_ACCESS_PROTOCOL Protocol{};
  uint64_t Calls = 0;
  std::vector<REGISTER_ADDRESS_RECORD> Records;
};

// The SMM services table, its protocol database and pool. Assertions the driver reports
// reach a status code listener in the database and are kept as their expression texts.
struct FakeSmst {
  FakeSmst();
  ~FakeSmst();

  EFI_SMM_SYSTEM_TABLE2 Table{};

  struct Installed {
    EFI_HANDLE Handle;
    EFI_GUID Guid;
    VOID *Interface;
  };
  std::vector<Installed> Database;
  std::vector<VOID *> Blocks;  // every pool block handed out, released with the fake
  // The N-th allocation (counting from 1) fails; 0 never.
  unsigned FailAllocation = 0;
  unsigned Allocations = 0;
  EFI_STATUS InstallStatus = EFI_SUCCESS;
  unsigned InstallCalls = 0;
  std::vector<EFI_GUID> Located;       // every protocol looked up, in order
  VOID *FailedLookupLeaves = nullptr;  // what a lookup that finds nothing writes before failing
  unsigned LocateCount(const EFI_GUID &Guid) const;

  EFI_SMM_STATUS_CODE_PROTOCOL StatusCode{};
  std::vector<std::string> Assertions;

  void Install(const EFI_GUID &Guid, VOID *Interface);
};

// The system table's configuration table and the boot services the TSC start-up step uses.
struct FakeBootFirmware {
  FakeBootFirmware();
  ~FakeBootFirmware();

  EFI_SYSTEM_TABLE System{};
  EFI_BOOT_SERVICES Boot{};
  std::vector<EFI_CONFIGURATION_TABLE> Entries;
  std::vector<VOID *> Blocks;
  EFI_STATUS AllocateStatus = EFI_SUCCESS;
  unsigned AllocateCalls = 0;
  unsigned FreeCalls = 0;
  EFI_STATUS FreeStatus = EFI_SUCCESS;  // FreePool answers this (and keeps the block on an error)
  unsigned InstallTableCalls = 0;
  EFI_STATUS InstallTableStatus = EFI_SUCCESS;
  // Another module's notification for the table's GUID, run during the installation: it may
  // rewrite the table, which is ordinary boot-services memory.
  std::function<void(VOID *Table)> OnInstallTable;

  void AddEntry(const EFI_GUID &Guid, VOID *Table);
  // Entries moved or added refresh the system table's view of them.
  void Publish();
  VOID *Find(const EFI_GUID &Guid) const;
};

}  // namespace kbolt::test
