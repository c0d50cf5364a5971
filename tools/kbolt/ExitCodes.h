// kbolt's exit codes and its version line, for every part that ends a command.
// 0: done (a failing Execute inside a scenario is a result, not a failure); 1: a get, set
// or tool command whose transfer or boot failed; 2: bad usage or bad input, nothing run.
#pragma once

namespace kbolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadInput = 2;

inline constexpr const char *kVersion =
    "kbolt 1.1 (KestrelBolt SMBus driver on the host platform)\n";

}  // namespace kbolt::cli
