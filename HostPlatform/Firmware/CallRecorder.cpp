/*
 * Keeps the driver's calls in one growing list that tests can query. Record appends an entry and
 * returns its index, with which SetStatus fills in the answer later. Once SMM is locked, calls
 * that IsCallout picks are also copied to a second list.
 */
#include "HostPlatform/Firmware/CallRecorder.h"

namespace kbolt::fw {

namespace {

bool IsCallout(ServiceTable table) {
  return table == ServiceTable::kBoot || table == ServiceTable::kRuntime ||
         table == ServiceTable::kRuntimeStatusCode;
}

}  // namespace

std::size_t CallRecorder::Record(ServiceTable table, std::string name, std::string detail) {
  ServiceCall call{table, std::move(name), std::move(detail), EFI_SUCCESS, locked_};
  // The copy has to be taken before the move below empties call.
  if (locked_ && IsCallout(table)) {
    callouts_.push_back(call);
  }
  calls_.push_back(std::move(call));
  return calls_.size() - 1;
}

void CallRecorder::SetStatus(std::size_t index, EFI_STATUS status) {
  // An index from before a Clear is ignored when it lies past the end.
  if (index < calls_.size()) {
    calls_[index].status = status;
  }
}

std::vector<std::string> CallRecorder::Names() const {
  std::vector<std::string> names;
  names.reserve(calls_.size());
  for (const ServiceCall &call : calls_) {
    names.push_back(call.name);
  }
  return names;
}

std::vector<std::string> CallRecorder::Lines(const std::vector<std::string_view> &prefixes) const {
  std::vector<std::string> lines;
  for (const ServiceCall &call : calls_) {
    // No prefixes means every call; otherwise one match is enough.
    bool wanted = prefixes.empty();
    for (std::string_view prefix : prefixes) {
      wanted = wanted || std::string_view(call.name).starts_with(prefix);
    }
    if (wanted) {
      lines.push_back(call.detail.empty() ? call.name : call.name + "(" + call.detail + ")");
    }
  }
  return lines;
}

std::size_t CallRecorder::Count(std::string_view name) const {
  std::size_t count = 0;
  for (const ServiceCall &call : calls_) {
    count += call.name == name ? 1 : 0;
  }
  return count;
}

// The lock stays set, so later callouts are still caught.
void CallRecorder::Clear() {
  calls_.clear();
  callouts_.clear();
}

}  // namespace kbolt::fw
