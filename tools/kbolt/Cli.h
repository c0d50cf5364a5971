// kbolt's command line: parses the arguments, runs the command, returns the exit code.
// 0: done (a failing Execute inside a scenario is a result, not a failure); 1: a get, set
// or tool command whose transfer or boot failed; 2: bad usage or bad input, nothing run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kbolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadInput = 2;

inline constexpr const char *kVersion =
    "kbolt 1.1 (KestrelBolt SMBus driver on the host platform)\n";

int RunCli(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

// The guided tour of the default board (kbolt demo); `waveform`, when given, receives the
// VCD of every transfer of the tour.
int RunDemo(std::ostream &out, std::ostream *waveform = nullptr);

}  // namespace kbolt::cli
