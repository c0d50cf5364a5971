#include "tests/Support/ExecuteRun.h"

#include <cstring>

#include "Library/TscTimerLib/TscTimerLib.h"
#include "Library/TscTimerLib/TscTimerState.h"
#include "Platform/Host/HostHardware.h"
#include "Platform/Host/HostModuleState.h"
#include "Platform/ServiceTables.h"
#include "Smbus/Controller/SmbusAccess.h"
#include "Smbus/Controller/SmbusAccessState.h"
#include "Smbus/Controller/SmbusTransaction.h"
#include "tests/Support/Finding.h"
#include "tests/Support/TrapServices.h"

namespace kbolt::fuzz {
namespace {

// The register-access provider answers for the one record the transaction path may ask
// about: configuration register 0 of device 31, function 4 on segment 0, bus 0.
const ExecuteCall *gCall;

UINT64 EFIAPI GetRegisterAddress(REGISTER_ADDRESS_RECORD *Record) {
  Require(Record != nullptr, "register address asked for without a record");
  Require(Record->ConfigurationAddress == 0x000FC000 && Record->Segment == 0 &&
              Record->Attribute == REGISTER_ADDRESS_ATTRIBUTE && Record->Reserved == 0,
          "register address asked for another function than controller 0's");
  return gCall->Provider == ProviderMode::ReturnsNoAddress ? 0 : gCall->Script.ConfigBase;
}

VOID EFIAPI UnusedOperation() {
  Finding("an unused register-access operation was called");
}

REGISTER_ACCESS_PROTOCOL gProvider = {UnusedOperation, UnusedOperation, UnusedOperation,
                                      GetRegisterAddress};

}  // namespace

ExecuteRun RunExecute(const ExecuteCall &Call) {
  gCall = &Call;
  HostResetModuleState();
  const TrapTables &T = Traps();
  gST = T.SystemTable;
  gBS = T.BootServices;
  gRT = T.RuntimeServices;
  gSmst = T.SmmServices;
  mRegisterAccess = Call.Provider == ProviderMode::Absent ? nullptr : &gProvider;
  mTscFrequency = Call.TscFrequency;

  ExecuteRun Run;
  // Exact-size allocations: one byte past either is an AddressSanitizer finding.
  if (!Call.LengthNull) {
    Run.Length = std::make_unique<UINTN>(Call.Length);
  }
  if (!Call.BufferNull) {
    Run.Buffer.reset(new uint8_t[Call.Buffer.size()]);
    if (!Call.Buffer.empty()) {
      std::memcpy(Run.Buffer.get(), Call.Buffer.data(), Call.Buffer.size());
    }
  }
  EFI_SMBUS_DEVICE_ADDRESS Address;
  // The record is one UINTN: where that is 32 bits it takes the drawn word's low half.
  static_assert(sizeof(Address) <= sizeof(Call.SlaveAddress));
  std::memcpy(&Address, &Call.SlaveAddress, sizeof(Address));
  // This is never read: a pointer that leads nowhere must not matter.
  const EFI_SMBUS_HC_PROTOCOL *This =
      Call.ThisKind == 0 ? nullptr : reinterpret_cast<const EFI_SMBUS_HC_PROTOCOL *>(uintptr_t{16});

  Run.Hardware = std::make_unique<ScriptedController>(Call.Script);
  HostAttachHardware(Run.Hardware.get());
  Run.Status =
      SmbusHcExecute(This, Address, Call.Command, static_cast<EFI_SMBUS_OPERATION>(Call.Operation),
                     Call.PecCheck, Run.Length.get(), Run.Buffer.get());
  HostAttachHardware(nullptr);
  HostResetModuleState();
  gCall = nullptr;
  return Run;
}

}  // namespace kbolt::fuzz
