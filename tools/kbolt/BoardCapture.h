// kbolt capture: what answers on a bus, read through the driver's Execute without writing
// any device, and the board file of scenario lines that builds the same devices with the
// same contents on the simulated board (doc/real-hardware.md: Capturing a board).
#pragma once

#include <string>
#include <vector>

#include "tools/kbolt/Runner.h"
#include "tools/kbolt/Scenario.h"

namespace kbolt::cli {

struct CapturedBoard {
  std::vector<DeviceLine> devices;
  // What the capture found but does not model, and where it was unsure: comment lines.
  std::vector<std::string> notes;
  // Set when the capture could not leave the bus as it found it (the EE1004 page).
  std::string problem;
};

// Probes 0x03-0x77 as kbolt detect does, then reads each device that answered: every byte
// of the memories at 0x50-0x57 (both pages of DDR4 SPDs), the receive byte, byte, word and
// block reads of every command elsewhere; 0x30-0x37 only as the probe read them.
CapturedBoard CaptureBoard(Runner &runner);

// The board file: `header` lines as comments, the notes, then one device line each.
std::string WriteBoardFile(const CapturedBoard &board, const std::vector<std::string> &header);

}  // namespace kbolt::cli
