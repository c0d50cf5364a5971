#include "tools/kbolt/RefusalReason.h"

#include "Protocol/SmbusHc.h"
#include "Uefi/UefiBaseType.h"

namespace kbolt::cli {
namespace {

struct Rule {
  EFI_STATUS status;
  const char *reason;
};

// The rules in the order the driver applies them: pointers, then the operation's Length
// rule, then its PEC rule.
Rule Broken(const ExecuteEvent &a) {
  const uint32_t op = a.op;
  if (op > 1 && (!a.length_in || !a.buffer)) {
    return {EFI_INVALID_PARAMETER, "a null Length or Buffer: only the quick operations take none"};
  }
  if (op > EfiSmbusBWBRProcessCall) {
    return {EFI_INVALID_PARAMETER, "no such operation: they are 0-11"};
  }
  const bool pec = a.pec == 1;
  const uint64_t length = a.length_in.value_or(0);
  switch (op) {
    case EfiSmbusQuickRead:
    case EfiSmbusQuickWrite:
      if (pec) {
        return {EFI_UNSUPPORTED, "no PEC on a quick command"};
      }
      break;
    case EfiSmbusReceiveByte:
    case EfiSmbusSendByte:
      if (length < 1) {
        return {EFI_BUFFER_TOO_SMALL, "a byte operation needs Length 1"};
      }
      break;
    case EfiSmbusReadByte:
      if (length < 1) {
        return {EFI_BUFFER_TOO_SMALL, "a byte read needs Length 1"};
      }
      if (length > 256) {
        return {EFI_INVALID_PARAMETER, "the multi-byte read takes Length 2-256"};
      }
      if (length >= 2 && pec) {
        return {EFI_UNSUPPORTED, "no PEC on the multi-byte read"};
      }
      break;
    case EfiSmbusReadWord:
    case EfiSmbusWriteWord:
      if (length < 2) {
        return {EFI_BUFFER_TOO_SMALL, "a word operation needs Length 2"};
      }
      break;
    case EfiSmbusProcessCall:
      if (length < 2) {
        return {EFI_BUFFER_TOO_SMALL, "a process call needs Length 2"};
      }
      break;
    case EfiSmbusReadBlock:
    case EfiSmbusWriteBlock:
    case EfiSmbusBWBRProcessCall:
      if (length < 1 || length > 32) {
        return {EFI_INVALID_PARAMETER, "a block takes Length 1-32"};
      }
      break;
    default:
      break;
  }
  return {EFI_SUCCESS, ""};
}

}  // namespace

std::string RefusalReason(const ExecuteEvent &call) {
  const Rule rule = Broken(call);
  return rule.status != EFI_SUCCESS && rule.status == call.status ? rule.reason : "";
}

}  // namespace kbolt::cli
