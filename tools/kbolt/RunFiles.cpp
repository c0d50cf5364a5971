/*
 * Loads scenario and board files and manages the waveform file, with the message on the error
 * stream when something fails. LoadBoard builds on LoadScenario and keeps just the set-up and
 * fault lines. WaveformFile is opened before the run and closed after it, and Close is where a
 * late write error shows.
 */
#include "tools/kbolt/RunFiles.h"

#include <unistd.h>

#include "tools/kbolt/DefaultBoard.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/ScenarioFile.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli {

std::optional<Scenario> LoadScenario(const std::string &path, std::ostream &err,
                                     ScenarioTarget target) {
  FileText file = ReadScenarioFile(path);
  if (!file.ok) {
    err << file.error << "\n";
    return std::nullopt;
  }
  ParseResult parsed = ParseScenario(file.text, path, target);
  if (!parsed.scenario) {
    err << parsed.error << "\n";
    return std::nullopt;
  }
  // The explicit move is needed because a member of a local is not moved by a plain return;
  // without it the whole scenario would be copied.
  return std::move(parsed.scenario);
}

std::optional<Board> LoadBoard(const std::optional<std::string> &path, std::ostream &err,
                               ScenarioTarget target) {
  // Leaves the set-up empty, as there are no devices to simulate.
  if (!path && target == ScenarioTarget::kRealHardware) {
    return Board{};
  }
  if (!path) {
    ParseResult parsed = ParseScenario(DefaultBoardText(), "default board");
    return Board{parsed.scenario->board, {}};
  }
  std::optional<Scenario> scenario = LoadScenario(*path, err, target);
  if (!scenario) {
    return std::nullopt;
  }
  // A file without set-up lines still parses, so this case has to be caught here. Real hardware is
  // exempt because its devices are already there.
  if (!scenario->has_setup && target == ScenarioTarget::kModel) {
    err << "kbolt: \"" << QuoteForMessage(*path, 200)
        << "\" has no set-up lines, so it describes no board: add device lines\n";
    return std::nullopt;
  }
  Board board{scenario->board, {}};
  // Other actions in the file, such as Execute or boot lines, are passed over: a file used as a
  // board does not run its calls.
  for (const Action &action : scenario->actions) {
    if (const auto *fault = std::get_if<FaultAction>(&action)) {
      board.faults.push_back(*fault);
    }
  }
  return board;
}

bool WaveformFile::Open(const std::optional<std::string> &path, std::ostream &out,
                        std::ostream &err) {
  // Kept for the message in Close, which is not given the path again.
  path_ = path;
  if (!path) {
    return true;
  }
  if (*path == "-") {
    stream_ = &out;
    to_output_ = true;
    return true;
  }
  // An existing file is emptied here, so its old content is gone even if the run then fails.
  file_.open(*path, std::ios::binary | std::ios::trunc);
  if (!file_) {
    // Checks existence first, because a missing file fails the write test too and would wrongly be
    // called read-only.
    const bool read_only = access(path->c_str(), F_OK) == 0 && access(path->c_str(), W_OK) != 0;
    err << "kbolt: cannot write the waveform to \"" << QuoteForMessage(*path, 200)
        << (read_only ? "\": the file is read-only: make it writable or give --vcd another file\n"
                      : "\": give --vcd a file in a directory that exists and is writable\n");
    return false;
  }
  stream_ = &file_;
  return true;
}

bool WaveformFile::Close(std::ostream &err) {
  if (stream_ == nullptr || to_output_) {
    // Standard output is checked with the rest of the output.
    return true;
  }
  // Closing writes out what is still buffered, so a full disk may not show until now. The stream
  // also keeps the error of an earlier failed write, so this one test covers both.
  file_.close();
  if (!file_) {
    err << "kbolt: writing the waveform to \"" << QuoteForMessage(*path_, 200)
        << "\" failed (disk full?): the file is incomplete\n";
    return false;
  }
  return true;
}

}  // namespace kbolt::cli
