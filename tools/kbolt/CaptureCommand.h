// kbolt capture [-y] [I2CBUS] [-o BOARD.kb] [--board FILE | --hardware linux [-f] [--pci A]]:
// the board that answers on the bus, read through the driver, written as a board file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kbolt::cli {

int RunCapture(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace kbolt::cli
