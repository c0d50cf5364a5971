// Runs a plan against the driver's installed SMBus protocol, one event line per call.
#pragma once

#include "Protocol/SmbusHc.h"
#include "TextFormat/TextBuffer.h"
#include "qemu/Plan.h"
#include "qemu/PlanLines.h"

// Where the event lines of a call go: the debug console, or a reply buffer.
typedef VOID (*PLAN_EVENT_SINK)(const TextBuffer &Line);

// Checks every line before anything runs; on the first bad line (or a failed read) prints
// where and why and returns FALSE. Calls is the number of lines that call the protocol (or
// hang).
BOOLEAN ValidatePlan(PlanLines &Lines, UINTN &Calls);

// What a host says when a plan holds no call: a run of nothing is no evidence.
inline constexpr const CHAR8 *PLAN_EMPTY_REASON =
    "the plan holds no calls (an empty file, or only comments): nothing would run";
// Runs the (validated) plan from its first line; FALSE when a read fails on the way. A
// "hang" line never returns.
BOOLEAN RunPlan(PlanLines &Lines, EFI_SMBUS_HC_PROTOCOL *Smbus);
// Runs one parsed action line, each of its event lines handed to Sink.
VOID RunPlanLine(const PLAN_LINE &Line, EFI_SMBUS_HC_PROTOCOL *Smbus, PLAN_EVENT_SINK Sink);
