// kbolt's command line: parses the arguments, runs the command, returns the exit code
// (tools/kbolt/ExitCodes.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/kbolt/ExitCodes.h"

namespace kbolt::cli {

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The guided tour of the default board (kbolt demo); `waveform`, when given, receives the
// VCD of every transfer of the tour.
int RunDemo(std::ostream &out, std::ostream *waveform = nullptr);

}  // namespace kbolt::cli
