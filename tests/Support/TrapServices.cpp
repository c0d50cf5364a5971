#include "tests/Support/TrapServices.h"

#include <cstring>

#include "tests/Support/Finding.h"

namespace kbolt::fuzz {

namespace {

// Every entry of every table points here, whatever its signature: the call never returns,
// so the arguments it was given do not matter.
EFI_STATUS EFIAPI TrapService() {
  Finding("the transaction path called a firmware service");
}

// Larger than any of the tables, so that every member lands on a trap.
constexpr size_t kTableSlots = 64;
struct alignas(8) TrapTable {
  void *Slots[kTableSlots];
};
static_assert(sizeof(TrapTable) >= sizeof(EFI_BOOT_SERVICES));
static_assert(sizeof(TrapTable) >= sizeof(EFI_SMM_SYSTEM_TABLE2));
static_assert(sizeof(TrapTable) >= sizeof(EFI_SYSTEM_TABLE));

TrapTable FilledWithTraps() {
  TrapTable Table;
  EFI_STATUS(EFIAPI * Trap)() = TrapService;
  for (void *&Slot : Table.Slots) {
    std::memcpy(&Slot, &Trap, sizeof(Slot));
  }
  return Table;
}

}  // namespace

const TrapTables &Traps() {
  static TrapTable Boot = FilledWithTraps();
  static TrapTable Runtime = FilledWithTraps();
  static TrapTable Smm = FilledWithTraps();
  static TrapTable System = FilledWithTraps();
  static const TrapTables Tables = [] {
    TrapTables T;
    T.BootServices = reinterpret_cast<EFI_BOOT_SERVICES *>(&Boot);
    T.RuntimeServices = reinterpret_cast<EFI_RUNTIME_SERVICES *>(&Runtime);
    T.SmmServices = reinterpret_cast<EFI_SMM_SYSTEM_TABLE2 *>(&Smm);
    T.SystemTable = reinterpret_cast<EFI_SYSTEM_TABLE *>(&System);
    T.SystemTable->BootServices = T.BootServices;
    T.SystemTable->RuntimeServices = T.RuntimeServices;
    T.SystemTable->NumberOfTableEntries = 0;
    T.SystemTable->ConfigurationTable = nullptr;
    return T;
  }();
  return Tables;
}

}  // namespace kbolt::fuzz
