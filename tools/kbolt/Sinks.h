// The two ways a run is shown: JSON Lines for tools and tests, short lines for people.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/kbolt/Events.h"
#include "tools/kbolt/RepeatFolder.h"

namespace kbolt::cli {

// One JSON object per line. Trace events (io, cfg, delay, bus) that repeat are folded: a
// `repeat` event {"events":p,"times":n} says the p events before it occurred n more times.
class JsonSink final : public EventSink {
 public:
  explicit JsonSink(std::ostream &out);
  void Emit(const Event &event) override;
  void Finish() override;

 private:
  void Write(const std::string &line);
  std::string WithLine(const std::string &text) const;

  std::ostream &out_;
  RepeatFolder<std::string> trace_;
  unsigned line_ = 0;
};

// Readable lines. With `trace`, each boot and execute line becomes a group: the register
// accesses by name, one line per bus transaction with its phases and virtual time, and the
// result; repeated lines are folded into one with a count.
class HumanSink final : public EventSink {
 public:
  HumanSink(std::ostream &out, bool trace);
  void Emit(const Event &event) override;
  void Finish() override;

 private:
  void Line(const std::string &line);
  void TraceLine(std::string line);
  void FlushTrace();
  void OnIo(const IoEvent &io);
  void OnCfg(const CfgEvent &cfg);
  void OnDelay(const DelayEvent &delay);
  void OnBus(const hw::BusEvent &bus);

  std::ostream &out_;
  bool trace_;
  bool in_group_ = false;
  // The trace line being built (a register access takes its wait along).
  std::string current_;
  bool current_is_access_ = false;
  // A read of the I/O base register, shown only when no port access follows it.
  std::string base_read_;
  std::string bus_line_;
  uint64_t bus_start_ps_ = 0;
  std::string last_line_;
  bool has_last_ = false;
  RepeatFolder<std::string> folder_;
  bool explained_topology_ = false;
};

// Text helpers shared with the i2c-tools views.
std::string FormatMicros(uint64_t ps);
// The SMBus register at an offset of the I/O window ("SMB_STATUS"), or "+0xNN".
std::string SmbusRegisterName(uint16_t offset);
// The name of a configuration register the driver touches, by its ECAM address; null for
// the others.
const char *ConfigRegisterName(uint64_t address);

}  // namespace kbolt::cli
