/*
 * Explains a refused Execute call by putting its recorded arguments through the driver's own judge
 * again and turning the broken rule into words. The words are given only if the judge's status
 * equals the one the call returned. Otherwise the result is empty, which is also the answer for a
 * call that broke no rule.
 */
#include "tools/kbolt/RefusalReason.h"

#include "SmbusExecuteContract.h"

namespace kbolt::cli {
namespace {

// The words for each rule the driver's judge names; where one rule covers several
// operations, the words say which kind of call it was.
const char *Words(SMBUS_RULE rule, uint32_t op) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // new rule. A value outside the list falls through to the empty text.
  switch (rule) {
    case SmbusRuleKept:
      return "";
    case SmbusRuleNullPointer:
      return "a null Length or Buffer: only the quick operations take none";
    case SmbusRuleNoSuchOperation:
      return "no such operation: they are 0-11";
    case SmbusRuleByteLength:
      return op == EfiSmbusReadByte ? "a byte read needs Length 1"
                                    : "a byte operation needs Length 1";
    case SmbusRuleWordLength:
      return op == EfiSmbusProcessCall ? "a process call needs Length 2"
                                       : "a word operation needs Length 2";
    case SmbusRuleMultiByteLength:
      return "the multi-byte read takes Length 2-256";
    case SmbusRuleBlockLength:
      return "a block takes Length 1-32";
    case SmbusRuleQuickPec:
      return "no PEC on a quick command";
    case SmbusRuleMultiBytePec:
      return "no PEC on the multi-byte read";
    case SmbusRuleCommandWidth:
      return "a command is one byte: 0-0xFF";
  }
  return "";
}

}  // namespace

std::string RefusalReason(const ExecuteEvent &call) {
  // Takes the Length from before the call, since the driver may change it during the call. The 0
  // is never judged: without a length the judge gets a null pointer.
  const UINTN length = static_cast<UINTN>(call.length_in.value_or(0));
  // Stands for a non-null buffer; its content plays no part in the reason.
  const UINT8 some_byte = 0;
  const SMBUS_CALL_VERDICT verdict = SmbusJudgeArguments(
      static_cast<EFI_SMBUS_OPERATION>(call.op),
      static_cast<EFI_SMBUS_DEVICE_COMMAND>(call.command), static_cast<BOOLEAN>(call.pec),
      call.length_in ? &length : nullptr, call.buffer ? &some_byte : nullptr);
  // Both tests are needed: a call with good arguments that failed on the bus has a verdict of
  // success, and a status other than the judge's must have another cause.
  return verdict.Status != EFI_SUCCESS && verdict.Status == call.status
             ? Words(verdict.Broken, call.op)
             : "";
}

}  // namespace kbolt::cli
