// Runs one Execute call against its scripted controller, with the driver's module state as
// the transaction path finds it after start-up: the register-access protocol located, the
// TSC frequency known, and every firmware table a trap.
#pragma once

#include <memory>

#include "tests/Support/ExecuteCall.h"

namespace kbolt::fuzz {

struct ExecuteRun {
  EFI_STATUS Status = EFI_SUCCESS;
  // The caller's Length and Buffer after the call, exactly as allocated for it.
  std::unique_ptr<UINTN> Length;
  std::unique_ptr<uint8_t[]> Buffer;
  std::unique_ptr<ScriptedController> Hardware;
};

ExecuteRun RunExecute(const ExecuteCall &Call);

// Compares the run with what the call must do; a difference is a finding.
void CheckCall(const ExecuteCall &Call, const ExecuteRun &Run);

}  // namespace kbolt::fuzz
