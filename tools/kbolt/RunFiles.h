// The files a kbolt run reads and writes besides its output: the scenario or board file,
// and the --vcd waveform.
#pragma once

#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/kbolt/Scenario.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {

// The scenario at `path` (- is standard input), parsed whole for `target`; the message on
// `err`.
std::optional<Scenario> LoadScenario(const std::string &path, std::ostream &err,
                                     ScenarioTarget target = ScenarioTarget::kModel);

struct Board {
  BoardSetup setup;
  // A board file's fault lines, armed right after the boot: a board can carry a flaky device.
  std::vector<FaultAction> faults;
};

// The board of a scenario file, or the default board when there is no `path`. On real
// hardware the file gives only firmware lines (it need have none), and without one the
// board is the machine itself with the stand-ins' default firmware.
std::optional<Board> LoadBoard(const std::optional<std::string> &path, std::ostream &err,
                               ScenarioTarget target = ScenarioTarget::kModel);

// The --vcd file. "-" is standard output (`out`), and what the command prints then goes
// to standard error so the waveform stays whole.
class WaveformFile {
 public:
  // Opens the file, if one was asked for, before anything runs. False: it cannot be
  // written (the message is on `err`).
  bool Open(const std::optional<std::string> &path, std::ostream &out, std::ostream &err);
  // Where the waveform goes; null when none was asked for.
  std::ostream *stream() { return stream_; }
  bool to_output() const { return to_output_; }
  // True when every write succeeded; else says so on `err`.
  bool Close(std::ostream &err);

 private:
  std::optional<std::string> path_;
  std::ofstream file_;
  std::ostream *stream_ = nullptr;
  bool to_output_ = false;
};

}  // namespace kbolt::cli
