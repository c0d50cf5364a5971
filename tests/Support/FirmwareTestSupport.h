// A booted-or-bootable host firmware on an empty board, with the TSC frequency published
// and a valid chipset topology HOB, so that every start-up step succeeds unless a test
// takes something away.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Guid/ChipsetTopology.h"
#include "HostPlatform/Firmware/Firmware.h"
#include "HostPlatform/Firmware/Names.h"

namespace kbolt::fw::testing {

inline constexpr UINT64 kTscHz = 2500000000ULL;

// Instance 0 present, the others absent.
inline ChipsetTopologyHob Topology() {
  ChipsetTopologyHob topology;
  topology.present[0] = CHIPSET_INSTANCE_PRESENT;
  return topology;
}

// Builds the firmware from options after the test has adjusted them.
class FirmwareTest : public ::testing::Test {
 protected:
  Firmware &Make() {
    firmware_ = std::make_unique<Firmware>(options);
    if (publish_tsc) {
      firmware_->PublishTscFrequency(kTscHz);
    }
    if (topology_hob) {
      firmware_->hobs().AddChipsetTopology(Topology());
    }
    return *firmware_;
  }
  EFI_STATUS Boot() {
    if (firmware_ == nullptr) {
      Make();
    }
    return firmware_->Boot();
  }
  Firmware &fw() { return *firmware_; }

  // The events the start-up sequence itself reports (its status checks), as
  // "debug LEVEL: message" and "assert: expression" lines.
  std::vector<std::string> SequenceReports() const {
    std::vector<std::string> lines;
    const auto &events = firmware_->listener().events();
    for (std::size_t i = 0; i < events.size(); i++) {
      const StatusCodeEvent &event = events[i];
      if (event.kind == StatusCodeKind::kAssert &&
          std::string_view(event.file).ends_with("SmbusImageEntry.cpp")) {
        // The status check's message comes just before its assertion.
        if (i > 0 && events[i - 1].kind == StatusCodeKind::kDebug) {
          char level[16];
          std::snprintf(level, sizeof(level), "%08X", events[i - 1].level);
          lines.push_back(std::string("debug ") + level + ": " + events[i - 1].message);
        }
        lines.push_back("assert: " + event.expression);
      }
    }
    return lines;
  }

  // Set before the first Make or Boot; the case tables adjust them.
 public:
  FirmwareOptions options;
  bool publish_tsc = true;
  bool topology_hob = true;

 private:
  std::unique_ptr<Firmware> firmware_;
};

// True when `wanted` appears in `lines` in this order, other lines in between allowed.
inline ::testing::AssertionResult InOrder(const std::vector<std::string> &lines,
                                          const std::vector<std::string> &wanted) {
  std::size_t next = 0;
  for (const std::string &line : lines) {
    if (next < wanted.size() && line == wanted[next]) {
      next++;
    }
  }
  if (next == wanted.size()) {
    return ::testing::AssertionSuccess();
  }
  std::string seen;
  for (const std::string &line : lines) {
    seen += "\n  " + line;
  }
  return ::testing::AssertionFailure()
         << "missing \"" << wanted[next] << "\" (and what follows) in:" << seen;
}

inline std::size_t IndexOf(const std::vector<std::string> &lines, std::string_view line,
                           std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); i++) {
    if (lines[i] == line) {
      return i;
    }
  }
  return lines.size();
}

}  // namespace kbolt::fw::testing
