/*
 * Writes a seeded run of random SMBus calls as the text of a scenario file. GenerateSoakScenario
 * draws from one SoakCalls stream, first the fixed number of start-state calls and then the
 * requested ones, and ScenarioLine turns each into a line. The lines are held back until drawing
 * is done, because the file's header states how many calls were left out and that is read from the
 * stream afterwards. The text then follows in a fixed order: header, board set-up, boot, start
 * state, drawn calls.
 */
#include "tools/kbolt-soak/SoakGenerator.h"

#include <cstdio>
#include <vector>

#include "tools/kbolt/SoakCommand.h"

namespace kbolt::soak {
namespace {

constexpr uint32_t kOperations = 12;
// Indexed by the plan's operation number, so the order matters: 4 gives EfiSmbusReadByte.
const char *const kOperationNames[kOperations] = {
    "EfiSmbusQuickRead", "EfiSmbusQuickWrite", "EfiSmbusReceiveByte", "EfiSmbusSendByte",
    "EfiSmbusReadByte",  "EfiSmbusWriteByte",  "EfiSmbusReadWord",    "EfiSmbusWriteWord",
    "EfiSmbusReadBlock", "EfiSmbusWriteBlock", "EfiSmbusProcessCall", "EfiSmbusBWBRProcessCall"};

std::string Hex(uint64_t value) {
  // Room for "0x", the 16 digits of a full 64-bit value and the terminator, 19 characters in all.
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The protocol's own pointer is the default and adds nothing to the line; the leading space lets
// callers append the result directly.
const char *ThisText(PlanThis self) {
  switch (self) {
    case PlanThis::Null:
      return " this=null";
    case PlanThis::Other:
      return " this=other";
    case PlanThis::Protocol:
      break;
  }
  return "";
}

}  // namespace

std::string ScenarioLine(const SOAK_CALL &call) {
  const PLAN_LINE &plan = call.Line;
  switch (plan.Kind) {
    case PlanKind::ArpDevice:
      return std::string("arp-device") + ThisText(plan.This);
    case PlanKind::GetArpMap:
      return std::string("get-arp-map") + ThisText(plan.This);
    case PlanKind::Notify:
      return std::string("notify") + ThisText(plan.This);
    case PlanKind::Execute:
    case PlanKind::Controller:
    case PlanKind::Soak:
    case PlanKind::Hang:
      break;
  }
  const PLAN_EXECUTE &e = plan.Execute;
  std::string line = "execute ";
  // Numbers past the table are drawn on purpose and written in decimal, so operation 12 becomes
  // "12".
  line += e.Operation < kOperations ? kOperationNames[e.Operation] : std::to_string(e.Operation);
  line += " " + Hex(e.Address) + " " + Hex(e.Command);
  if (e.Pec != 0) {
    line += " pec=" + std::to_string(e.Pec);
  }
  // Such a call states neither length nor buffer, which differs from writing length=null and
  // buffer=null.
  if (call.NoPointers) {
    return line + ThisText(plan.This);
  }
  // With operation 4, address 0x50, command 0, no PEC, and length and size 1, the line reads
  // "execute EfiSmbusReadByte 0x50 0x0 length=1 size=1".
  line += e.HasLength ? " length=" + std::to_string(e.Length) : " length=null";
  if (!e.HasBuffer) {
    return line + " buffer=null" + ThisText(plan.This);
  }
  line += " size=" + std::to_string(e.Size);
  if (e.DataLength != 0) {
    line += " data=hex:";
    for (uint32_t i = 0; i < e.DataLength; ++i) {
      char pair[4];
      std::snprintf(pair, sizeof pair, "%02x", e.Data[i]);
      line += pair;
    }
  }
  return line + ThisText(plan.This);
}

std::string LeftOutText(SoakLeftOut reason, uint64_t count) {
  std::string text = std::to_string(count) + " drawn calls ";
  switch (reason) {
    case SoakLeftOut::PlanBuffer:
      return text + "with a buffer larger than the QEMU plan's " +
             std::to_string(SOAK_PLAN_MAX_BUFFER) + " bytes";
    case SoakLeftOut::NullBufferLength:
      return text + "with a null Buffer and a Length above " +
             std::to_string(SOAK_SCENARIO_MAX_BUFFER) + ", which a scenario line cannot state";
    case SoakLeftOut::None:
      break;
  }
  return text;
}

SoakScenario GenerateSoakScenario(uint64_t seed, uint64_t calls) {
  SoakCalls stream(seed);
  SOAK_CALL call;
  std::vector<std::string> start_state;
  while (stream.Index() < SOAK_START_STATE_CALLS) {
    stream.Next(call);
    start_state.push_back(ScenarioLine(call));
  }
  std::vector<std::string> lines;
  lines.reserve(calls);
  // Index() runs on from the start state, so the bound includes those calls and exactly the
  // requested number is added here.
  while (stream.Index() < SOAK_START_STATE_CALLS + calls) {
    stream.Next(call);
    lines.push_back(ScenarioLine(call));
  }
  SoakScenario out;
  out.calls = calls;
  // Starts at 1 because index 0 is SoakLeftOut::None, which is no reason for leaving a call out.
  for (std::size_t reason = 1; reason < SOAK_LEFT_OUT_REASONS; ++reason) {
    out.left_out[reason] = stream.LeftOut(static_cast<SoakLeftOut>(reason));
  }

  std::string &text = out.text;
  text = "# kbolt-soak generate --seed " + std::to_string(seed) + " --calls " +
         std::to_string(calls) + "\n";
  text +=
      "# Random calls on q35's board: every operation (and values above 11), addresses\n"
      "# with and without a device, lengths valid, zero, too small, too large and null,\n"
      "# PEC 0, 1, 2 and others, null buffers, this=null|other, the other three members.\n";
  for (std::size_t reason = 1; reason < SOAK_LEFT_OUT_REASONS; ++reason) {
    text +=
        "# left out: " + LeftOutText(static_cast<SoakLeftOut>(reason), out.left_out[reason]) + "\n";
  }
  text += cli::SoakBoardText();
  text += "boot\n";
  text += "# The start state: the SMI test client's own check, run first on every platform.\n";
  for (const std::string &line : start_state) {
    text += line + '\n';
  }
  text += "# The drawn calls.\n";
  for (const std::string &line : lines) {
    text += line;
    text += '\n';
  }
  return out;
}

}  // namespace kbolt::soak
