/*
 * Shared helpers behind the service entry points: they find the active Firmware, name a protocol
 * for the record, and keep each recorded call paired with its status. An entry point records its
 * call, holds on to the index it gets back, and hands that index to Done with the result. Calls
 * routed to Unexpected get both steps there, plus a misuse report.
 */
#include "HostPlatform/Firmware/FirmwareServices.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kbolt::fw {
namespace {

ServiceTable TableOf(const char *name) {
  const std::string_view text(name);
  if (text.starts_with("BS.")) return ServiceTable::kBoot;
  if (text.starts_with("RT.")) return ServiceTable::kRuntime;
  if (text.starts_with("RegisterAccess.")) return ServiceTable::kRegisterAccess;
  if (text.starts_with("SmmAccess2.")) return ServiceTable::kSmmAccess2;
  return ServiceTable::kSmm;
}

}  // namespace

Firmware &FirmwareServices::Fw() {
  Firmware *firmware = Firmware::Current();
  // Callers receive a reference, so there is no way to answer "none" from here.
  if (firmware == nullptr) {
    std::fprintf(stderr, "kbolt host firmware: a service was called with no firmware active\n");
    std::abort();
  }
  return *firmware;
}

std::string FirmwareServices::ProtocolName(const EFI_GUID *guid) {
  return guid == nullptr ? std::string("null") : GuidName(*guid);
}

void FirmwareServices::Unexpected(const char *name) {
  Firmware &fw = Fw();
  const std::size_t index = fw.recorder_.Record(TableOf(name), name, "unexpected call");
  fw.recorder_.SetStatus(index, EFI_UNSUPPORTED);
  // Reported last, when the recorded call already has its status.
  fw.Misuse(std::string("unexpected call of ") + name);
}

// The index must come from the recorder of the Firmware that is still current, because Fw() is
// looked up afresh here.
EFI_STATUS FirmwareServices::Done(std::size_t index, EFI_STATUS status) {
  Fw().recorder_.SetStatus(index, status);
  return status;
}

void InstallFirmwareServices(Firmware &firmware) {
  FirmwareServices::InstallBoot(firmware);
  FirmwareServices::InstallRuntime(firmware);
  FirmwareServices::InstallSmm(firmware);
  FirmwareServices::InstallSmmCore(firmware);
  FirmwareServices::InstallPlatform(firmware);
  FirmwareServices::InstallPei(firmware);
}

}  // namespace kbolt::fw
