// kbolt reset --hardware linux [-y] [-f] [I2CBUS] [--pci ADDRESS]: the way back for a
// real controller a run could not put back (doc/real-hardware.md).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kbolt::cli {

int RunReset(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace kbolt::cli
