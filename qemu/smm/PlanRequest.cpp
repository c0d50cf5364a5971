#include "qemu/smm/PlanRequest.h"

#include "qemu/smm/SmmPlanMessage.h"

PlanRequest ReadPlanRequest(const UINT8 *Message, UINTN Size, PLAN_LINE &Line,
                            const CHAR8 *&Reason) {
  SMM_PLAN_MESSAGE_HEADER Header;
  __builtin_memcpy(&Header, Message, sizeof(Header));
  if (Header.Signature != SMM_PLAN_SIGNATURE) {
    Reason = "the message has no plan signature";
    return PlanRequest::Refused;
  }
  if (Header.TextLength > Size - sizeof(Header) || Header.TextLength > PLAN_MAX_LINE) {
    Reason = "the plan line's length runs past the message";
    return PlanRequest::Refused;
  }
  PLAN_ERROR Error;
  const CHAR8 *Text = reinterpret_cast<const CHAR8 *>(Message + sizeof(Header));
  switch (ParsePlanLine(Text, Header.TextLength, Line, Error)) {
    case PlanParse::Error:
      Reason = Error.Reason;
      return PlanRequest::Refused;
    case PlanParse::Blank:
      return PlanRequest::Nothing;
    case PlanParse::Action:
      break;
  }
  if (Line.Kind == PlanKind::Hang) {
    // Code outside SMM must not be able to stall it; the runner's hang test runs on the
    // QEMU test host, outside SMM.
    Reason = "hang is refused in SMM: a request from outside SMM must not stall it";
    return PlanRequest::Refused;
  }
  if (Line.Kind == PlanKind::Soak && Line.Soak.Count != 1) {
    // One call's events fill a reply; more calls in one SMI would hold SMM for as long as
    // the caller asked, and their events would not fit.
    Reason = "a soak request in SMM runs one call (COUNT 0x1): the caller sends one per call";
    return PlanRequest::Refused;
  }
  return PlanRequest::Run;
}
