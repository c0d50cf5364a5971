// Every call the driver makes into the firmware stand-ins, in order. After the harness
// marks SMM as locked, a call into boot services, runtime services or the runtime status
// code protocol is also kept as an SMM callout: code in SMM may no longer reach them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kbolt::fw {

// Which table or protocol a call went into; decides what counts as an SMM callout.
enum class ServiceTable {
  kBoot,
  kRuntime,
  kSmm,
  kSmmBase2,
  kSmmAccess2,
  kSmmVariable,
  kSmmStatusCode,
  kRuntimeStatusCode,
  kRegisterAccess,
  kPei,
};

struct ServiceCall {
  ServiceTable table;
  std::string name;    // "BS.LocateProtocol", "SMST.SmmAllocatePool", ...
  std::string detail;  // key arguments, e.g. "gEfiSmmBase2ProtocolGuid" or "size=72"
  EFI_STATUS status = EFI_SUCCESS;
  bool after_lock = false;
};

class CallRecorder {
 public:
  // Returns the index of the new entry, so a stand-in can fill in its status afterwards.
  std::size_t Record(ServiceTable table, std::string name, std::string detail = {});
  void SetStatus(std::size_t index, EFI_STATUS status);

  const std::vector<ServiceCall> &calls() const { return calls_; }
  std::vector<std::string> Names() const;
  // "name(detail)" for each call whose name starts with one of the prefixes (all calls
  // when none is given).
  std::vector<std::string> Lines(const std::vector<std::string_view> &prefixes = {}) const;
  std::size_t Count(std::string_view name) const;
  void Clear();

  void LockSmm() { locked_ = true; }
  bool smm_locked() const { return locked_; }
  const std::vector<ServiceCall> &callouts() const { return callouts_; }

 private:
  std::vector<ServiceCall> calls_;
  std::vector<ServiceCall> callouts_;
  bool locked_ = false;
};

}  // namespace kbolt::fw
