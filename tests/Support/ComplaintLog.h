// Keeps every complaint of the machine's models as one readable line, for the tests that
// must fail on any: the end-to-end fixture and the sweeps.
#pragma once

#include <string>
#include <vector>

#include "HostPlatform/Hardware/Trace.h"

namespace kbolt::test {

class ComplaintLog final : public hw::ComplaintSink {
 public:
  void OnComplaint(const hw::ModelComplaint &complaint) override {
    lines.push_back(std::string(complaint.kind == hw::ComplaintKind::kGuestError
                                    ? "guest error: "
                                    : "unimplemented: ") +
                    complaint.what + " (" + std::to_string(complaint.value) + ")");
  }
  // The first line, or "" when there is none: for failure messages.
  std::string first() const { return lines.empty() ? std::string() : lines.front(); }

  std::vector<std::string> lines;
};

}  // namespace kbolt::test
