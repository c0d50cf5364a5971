// kbolt soak: the soak's calls (Soak/SoakCalls.h) drawn from (seed, first call, count) and
// run as they are drawn, on the simulated q35 board or on this machine's own controller,
// so that a platform with only kbolt (the Linux guest) draws the same calls as the others
// and no file bounds the run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Soak/SoakCalls.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

// q35's board as scenario lines: eight zeroed memories at 0x50-0x57.
std::string SoakBoardText();

// The call as kbolt's runner takes it, as parsing its scenario line would give it.
Action SoakAction(const SOAK_CALL &call);

int RunSoakCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace kbolt::cli
