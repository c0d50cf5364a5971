// What the SMI test client's handler makes of a request, once it is copied into SMRAM:
// the message header's checks and the one plan line it carries. Everything here comes
// from code outside SMM.
#pragma once

#include "qemu/Plan.h"

enum class PlanRequest : UINT8 { Run, Nothing, Refused };

// Message is Size bytes: at least the header, at most SMM_PLAN_MESSAGE_LIMIT. On Run, Line
// holds the call to make; on Refused, Reason names what was wrong.
PlanRequest ReadPlanRequest(const UINT8 *Message, UINTN Size, PLAN_LINE &Line,
                            const CHAR8 *&Reason);
