// Why the driver refused an Execute call, in a few words, for the refusals whose rule
// follows from the arguments alone (a Length the operation cannot take, PEC where the
// operation has none, a null pointer, an unknown operation). Empty when the status is not
// the one that rule gives: a refusal that came from the bus has no such reason. The rule
// is the one the driver's own judge (SmbusJudgeCall) names, so the words follow the rules.
#pragma once

#include <cstdint>
#include <string>

#include "tools/kbolt/Events.h"

namespace kbolt::cli {

std::string RefusalReason(const ExecuteEvent &call);

}  // namespace kbolt::cli
