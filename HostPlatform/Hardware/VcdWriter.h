// A Value Change Dump of the SMBus wires, for logic-analyser software (PulseView, sigrok-cli,
// GTKWave): SCL and SDA of every controller instance (scope smbus0, wires scl and sda, ...),
// open-drain, so 1 is a released line. Time is the virtual clock in nanoseconds from power-on.
//
// Each bus phase is drawn inside the span its event gives, in bit cells of the model's
// bit-time T (10 us at 100 kHz): SCL falls at the start of a cell, SDA takes the bit a
// quarter in, SCL rises at half; after a byte's ninth (acknowledge) cell SCL falls again
// at exactly the event's time, so a byte is complete on the wire when the model says it is.
// A start pulls SDA low halfway through its bit-time and SCL low at its end; a repeated
// start first releases SDA and raises SCL, then pulls SDA low halfway between SCL rising and
// the end of its two bit-times; a stop pulls SDA low, raises SCL at half and releases SDA at
// its end. That gives at 100 kHz: tHIGH = tLOW = 5 us, tHD:STA = 5 us (7.5 us after a
// repeated start), tSU:STA = 7.5 us, tSU:STO = 5 us, tBUF >= 5 us, tHD:DAT = tSU:DAT =
// 2.5 us.
//
// Between phases SCL stays low: a byte-by-byte transfer waiting for software, and a stalled
// transfer (a byte that never comes) until it is abandoned, show as the clock held low, and
// the stop sent after the kill follows. A transfer that stalls before its start (the hang
// fault) never drives the bus, so the wires stay idle.
//
// The file is written as the run goes. Phases arrive ahead of the clock (the model runs a
// transfer's phases at its start and times them into the future), and two instances may
// overlap in time, so edges wait in a queue until no instance can still draw before them:
// that is, the current virtual time, or the end of the last phase of an instance that is in
// the middle of a transfer. The queue holds about one transfer per instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <ostream>
#include <vector>

#include "HostPlatform/Hardware/Trace.h"
#include "HostPlatform/Hardware/VirtualClock.h"

namespace kbolt::hw {

class VcdWriter final : public TraceSink {
 public:
  // Writes the header for instances 0 to `instances` - 1 and both wires of each released
  // at time 0. Events of other instances are not drawn.
  VcdWriter(std::ostream &out, const VirtualClock &clock, std::size_t instances);
  ~VcdWriter() override;
  VcdWriter(const VcdWriter &) = delete;
  VcdWriter &operator=(const VcdWriter &) = delete;

  void OnBus(const BusEvent &event) override;

  // Writes the queued edges no instance can still draw before (up to the current virtual
  // time) and flushes the stream, so that a reader of the file sees the wires so far.
  void WriteSettled();

  // Writes every queued edge and a last timestamp at the current virtual time, or 10 us
  // after the last edge if that is later, so that viewers and decoders see the bus settle.
  void Finish();

  // Bytes written so far (the queue not counted).
  uint64_t bytes_written() const { return bytes_written_; }

 private:
  enum Line : uint8_t { kScl = 0, kSda = 1 };

  struct Edge {
    uint64_t time_ps;
    Line line;
    bool level;
  };

  struct Wires {
    bool scl = true;
    bool sda = true;
    // Inside a transfer: after a start, before its stop.
    bool open = false;
    // End of the last phase drawn; the next phase cannot begin before it.
    uint64_t settled_ps = 0;
    uint64_t last_edge_ps = 0;
    std::deque<Edge> queue;
  };

  void Set(Wires &wires, Line line, bool level, uint64_t time_ps);
  // Nine cells from `from_ps`: the byte MSB first, then the acknowledge bit.
  void DrawByte(Wires &wires, uint64_t from_ps, uint64_t cell_ps, uint8_t byte, bool ack);
  void Flush(uint64_t up_to_ps);
  // The time up to which every edge is known: now, or the end of the last phase of an
  // instance in the middle of a transfer, whichever is earlier.
  uint64_t Settled() const;
  void WriteEdge(std::size_t instance, const Edge &edge);
  void Write(const char *text, std::size_t length);

  std::ostream &out_;
  const VirtualClock &clock_;
  std::vector<Wires> wires_;
  uint64_t written_ns_ = 0;
  uint64_t bytes_written_ = 0;
  bool finished_ = false;
};

}  // namespace kbolt::hw
