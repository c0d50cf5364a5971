// Fuzzes the SMI test client's reading of a request from outside SMM: the message header
// (signature, claimed text length) and the plan line it carries, as the handler sees them
// once it has copied the buffer into SMRAM. Seeded with messages made from the QEMU cases'
// plans. The message sits in an exact-size allocation, so a read past it is an
// AddressSanitizer finding. Beyond that: only a signed line inside the message runs, never
// a hang, and a run's buffer and data stay within what a plan allows; a refusal says why.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "qemu/smm/PlanRequest.h"
#include "qemu/smm/SmmPlanMessage.h"
#include "tests/Support/Finding.h"

namespace {
PLAN_LINE gLine;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The handler refuses, before any of this, a buffer shorter than the header or longer
  // than its copy in SMRAM.
  if (Size < sizeof(SMM_PLAN_MESSAGE_HEADER) || Size > SMM_PLAN_MESSAGE_LIMIT) {
    return 0;
  }
  std::unique_ptr<UINT8[]> Message(new UINT8[Size]);
  std::memcpy(Message.get(), Data, Size);
  SMM_PLAN_MESSAGE_HEADER Header;
  std::memcpy(&Header, Data, sizeof(Header));

  const CHAR8 *Reason = nullptr;
  const PlanRequest Result = ReadPlanRequest(Message.get(), Size, gLine, Reason);
  if (Result == PlanRequest::Refused) {
    Require(Reason != nullptr && Reason[0] != '\0', "a request is refused without a reason");
    return 0;
  }
  Require(Header.Signature == SMM_PLAN_SIGNATURE, "a request without the signature is taken");
  Require(Header.TextLength <= Size - sizeof(Header), "a line past the message is taken");
  if (Result == PlanRequest::Run) {
    Require(gLine.Kind != PlanKind::Hang, "a hang from outside SMM is run");
    Require(gLine.Kind != PlanKind::Soak || gLine.Soak.Count == 1,
            "a soak request of more than one call is run in SMM");
    const PLAN_EXECUTE &Execute = gLine.Execute;
    if (gLine.Kind == PlanKind::Execute) {
      Require(!Execute.HasBuffer || Execute.Size <= PLAN_MAX_BUFFER,
              "a buffer larger than a plan allows is taken");
      Require(Execute.DataLength <= (Execute.HasBuffer ? Execute.Size : 0),
              "more data than the buffer holds is taken");
    }
  }
  return 0;
}
