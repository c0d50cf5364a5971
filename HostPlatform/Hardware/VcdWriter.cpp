#include "HostPlatform/Hardware/VcdWriter.h"

#include <algorithm>
#include <string>

#include "HostPlatform/Hardware/BusWire.h"

namespace kbolt::hw {
namespace {

constexpr uint64_t kTailNs = 10'000;

// VCD identifier codes are strings of the printable characters '!' to '~'.
std::string Code(std::size_t instance, unsigned line) {
  std::size_t n = instance * 2 + line;
  std::string code;
  do {
    code += static_cast<char>('!' + n % 94);
    n /= 94;
  } while (n != 0);
  return code;
}

}  // namespace

VcdWriter::VcdWriter(std::ostream &out, const VirtualClock &clock, std::size_t instances)
    : out_(out), clock_(clock), wires_(instances) {
  std::string header =
      "$version KestrelBolt host platform: SMBus wires $end\n"
      "$timescale 1 ns $end\n";
  for (std::size_t i = 0; i < instances; ++i) {
    header += "$scope module smbus" + std::to_string(i) + " $end\n";
    header += "$var wire 1 " + Code(i, kScl) + " scl $end\n";
    header += "$var wire 1 " + Code(i, kSda) + " sda $end\n";
    header += "$upscope $end\n";
  }
  header += "$enddefinitions $end\n#0\n";
  for (std::size_t i = 0; i < instances; ++i) {
    // Appended piece by piece, here and below: "literal" + a temporary string makes GCC 12
    // at -O3 warn of an overlapping copy (-Wrestrict) inside the library's insert.
    header += '1';
    header += Code(i, kScl);
    header += "\n1";
    header += Code(i, kSda);
    header += '\n';
  }
  Write(header.data(), header.size());
}

VcdWriter::~VcdWriter() {
  Finish();
}

void VcdWriter::Set(Wires &wires, Line line, bool level, uint64_t time_ps) {
  bool &current = line == kScl ? wires.scl : wires.sda;
  if (current == level) {
    return;
  }
  current = level;
  // Phases never begin before the previous one ended; should one, its edges are drawn late
  // rather than out of order, which a VCD cannot express.
  time_ps = std::max(time_ps, wires.last_edge_ps);
  wires.last_edge_ps = time_ps;
  wires.queue.push_back(Edge{time_ps, line, level});
}

void VcdWriter::DrawByte(Wires &wires, uint64_t from_ps, uint64_t cell_ps, uint8_t byte, bool ack) {
  for (unsigned bit = 0; bit < BusWire::kBitsPerByte; ++bit) {
    const uint64_t cell = from_ps + bit * cell_ps;
    const bool level = bit < 8 ? ((byte >> (7 - bit)) & 1) != 0 : !ack;
    Set(wires, kScl, false, cell);
    Set(wires, kSda, level, cell + cell_ps / 4);
    Set(wires, kScl, true, cell + cell_ps / 2);
  }
  Set(wires, kScl, false, from_ps + BusWire::kBitsPerByte * cell_ps);
}

void VcdWriter::OnBus(const BusEvent &event) {
  if (finished_ || event.instance < 0 ||
      static_cast<std::size_t>(event.instance) >= wires_.size()) {
    return;
  }
  Wires &wires = wires_[static_cast<std::size_t>(event.instance)];
  const uint64_t start = event.start_ps;
  const uint64_t end = std::max(event.time_ps, start);
  switch (event.kind) {
    case BusEventKind::kStart:
    case BusEventKind::kRepeatedStart: {
      const unsigned condition_bits =
          event.kind == BusEventKind::kStart ? BusWire::kStartBits : BusWire::kRepeatedStartBits;
      const uint64_t cell = (end - start) / (condition_bits + BusWire::kBitsPerByte);
      const uint64_t condition_end = end - cell * BusWire::kBitsPerByte;
      uint64_t high_from = start;
      if (!wires.scl) {
        Set(wires, kSda, true, start + cell / 4);
        Set(wires, kScl, true, start + cell / 2);
        high_from = start + cell / 2;
      }
      Set(wires, kSda, false, high_from + (condition_end - high_from) / 2);
      Set(wires, kScl, false, condition_end);
      DrawByte(wires, condition_end, cell, event.byte, event.ack);
      wires.open = true;
      break;
    }
    case BusEventKind::kWrite:
    case BusEventKind::kRead:
    case BusEventKind::kPecSent:
      DrawByte(wires, start, (end - start) / BusWire::kBitsPerByte, event.byte, event.ack);
      break;
    case BusEventKind::kPecChecked:
      // `ack` says whether the PEC matched; on the wire the controller answers the PEC
      // byte with NAK, its last byte, either way.
      DrawByte(wires, start, (end - start) / BusWire::kBitsPerByte, event.byte, false);
      break;
    case BusEventKind::kStop: {
      const uint64_t cell = end - start;
      Set(wires, kScl, false, start);
      Set(wires, kSda, false, start + cell / 4);
      Set(wires, kScl, true, start + cell / 2);
      Set(wires, kSda, true, end);
      wires.open = false;
      break;
    }
    case BusEventKind::kAbandoned:
      // The clock stays where the last phase left it (low, inside a transfer) until the
      // stop that follows; nothing else moves.
      break;
  }
  wires.settled_ps = std::max(wires.settled_ps, end);
  Flush(Settled());
}

uint64_t VcdWriter::Settled() const {
  uint64_t safe = clock_.now_ps();
  for (const Wires &other : wires_) {
    if (other.open) {
      safe = std::min(safe, other.settled_ps);
    }
  }
  return safe;
}

void VcdWriter::WriteSettled() {
  if (finished_) {
    return;
  }
  Flush(Settled());
  out_.flush();
}

void VcdWriter::Flush(uint64_t up_to_ps) {
  for (;;) {
    Wires *next = nullptr;
    std::size_t index = 0;
    for (std::size_t i = 0; i < wires_.size(); ++i) {
      Wires &candidate = wires_[i];
      if (!candidate.queue.empty() && candidate.queue.front().time_ps <= up_to_ps &&
          (next == nullptr || candidate.queue.front().time_ps < next->queue.front().time_ps)) {
        next = &candidate;
        index = i;
      }
    }
    if (next == nullptr) {
      return;
    }
    WriteEdge(index, next->queue.front());
    next->queue.pop_front();
  }
}

void VcdWriter::WriteEdge(std::size_t instance, const Edge &edge) {
  std::string text;
  const uint64_t ns = edge.time_ps / kPicosPerNano;
  if (ns > written_ns_) {
    written_ns_ = ns;
    text = '#';
    text += std::to_string(ns);
    text += '\n';
  }
  text += edge.level ? '1' : '0';
  text += Code(instance, edge.line);
  text += '\n';
  Write(text.data(), text.size());
}

void VcdWriter::Finish() {
  if (finished_) {
    return;
  }
  Flush(UINT64_MAX);
  finished_ = true;
  // Decoders see a change only once a sample follows it: the last stop gets an idle tail.
  const uint64_t end_ns = std::max(clock_.now_ps() / kPicosPerNano, written_ns_ + kTailNs);
  if (end_ns > written_ns_) {
    written_ns_ = end_ns;
    std::string text = "#";
    text += std::to_string(end_ns);
    text += '\n';
    Write(text.data(), text.size());
  }
  out_.flush();
}

void VcdWriter::Write(const char *text, std::size_t length) {
  out_.write(text, static_cast<std::streamsize>(length));
  bytes_written_ += length;
}

}  // namespace kbolt::hw
