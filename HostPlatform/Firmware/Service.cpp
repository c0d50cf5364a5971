/*
 * Maps each service to its text name and back by scanning one table, whose order also sets the
 * order of the joined name list.
 */
#include "HostPlatform/Firmware/Service.h"

#include <array>
#include <utility>

namespace kbolt::fw {
namespace {

// The array size is written out, so a new entry needs the count raised as well.
constexpr std::array<std::pair<Service, const char *>, 9> kServices = {{
    {Service::kSmmBase2, "smm-base2"},
    {Service::kSmmAccess2, "smm-access2"},
    {Service::kRegisterAccess, "register-access"},
    {Service::kSmmVariable, "smm-variable"},
    {Service::kSmmStatusCode, "smm-status-code"},
    {Service::kRuntimeStatusCode, "runtime-status-code"},
    {Service::kHobList, "hob-list"},
    {Service::kLoadedImage, "loaded-image"},
    {Service::kRuntimeGetVariable, "runtime-get-variable"},
}};

}  // namespace

const char *ServiceName(Service service) {
  for (const auto &[s, name] : kServices) {
    if (s == service) {
      return name;
    }
  }
  return "?";
}

// The match is exact and case-sensitive: "hob-list" is found, "HOB-list" gives nullopt.
std::optional<Service> ServiceByName(std::string_view name) {
  for (const auto &[s, n] : kServices) {
    if (name == n) {
      return s;
    }
  }
  return std::nullopt;
}

std::string ServiceNames() {
  std::string names;
  for (const auto &[s, n] : kServices) {
    if (!names.empty()) {
      names += ", ";
    }
    names += n;
  }
  return names;
}

}  // namespace kbolt::fw
