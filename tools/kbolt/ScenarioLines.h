// The scenario as it is read line by line, and the reader of each kind of line. Set-up lines
// (SetupLines.cpp) describe the board; action lines (ActionLines.cpp) are what runs once it
// is built. ScenarioParser.cpp picks the reader by the line's keyword.
#pragma once

#include <map>
#include <optional>

#include "tools/kbolt/Scenario.h"
#include "tools/kbolt/ScenarioLine.h"

namespace kbolt::cli::scenario {

struct ScenarioDraft {
  Scenario scenario;
  unsigned boot_line = 0;
  unsigned current_line = 0;
  unsigned ee1004_line = 0;  // the first ee1004, which claims the page-select addresses
  std::map<uint8_t, unsigned> device_lines;

  std::optional<Failure> Push(Action action) {
    scenario.actions.push_back(std::move(action));
    scenario.action_lines.push_back(current_line);
    return std::nullopt;
  }
};

using LineReader = std::optional<Failure> (*)(const LineParser &, ScenarioDraft &);

std::optional<Failure> ReadDeviceLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadTscLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadTscTableLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadIoBaseLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadTopologyLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadDebugHobLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadVarLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadAbsentLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadAllocFailLine(const LineParser &line, ScenarioDraft &draft);

std::optional<Failure> ReadBootLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadFaultLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadExecuteLine(const LineParser &line, ScenarioDraft &draft);
// arp-device, get-arp-map and notify.
std::optional<Failure> ReadMemberLine(const LineParser &line, ScenarioDraft &draft);
std::optional<Failure> ReadStateLine(const LineParser &line, ScenarioDraft &draft);

}  // namespace kbolt::cli::scenario
