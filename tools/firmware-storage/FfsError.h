// The one failure of the packaging tool: bad input or an output that cannot be written.
// The message names what went wrong and what to do; the command line turns it into exit 2.
#pragma once

#include <stdexcept>
#include <string>

namespace kbolt::ffs {

class FfsError : public std::runtime_error {
 public:
  explicit FfsError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace kbolt::ffs
