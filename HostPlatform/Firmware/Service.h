// The firmware services and protocols that a board may leave out, and their names in
// scenario files and sweeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kbolt::fw {

enum class Service : std::uint8_t {
  kSmmBase2,
  kSmmAccess2,
  kRegisterAccess,
  kSmmVariable,
  kSmmStatusCode,
  kRuntimeStatusCode,
  kHobList,
  kLoadedImage,
  kRuntimeGetVariable,
};

// "smm-base2", "smm-access2", ...
const char *ServiceName(Service service);
std::optional<Service> ServiceByName(std::string_view name);
// All names, comma separated, for messages.
std::string ServiceNames();

}  // namespace kbolt::fw
