/*
 * Turns the event stream of a run into text for a person, folding repeated register traffic. Emit
 * sends register, config, delay and bus events towards TraceLine, where a line waits in current_,
 * then in folder_, then in last_line_, since each stage may still change or fold it. The other
 * events that print call FlushTrace first, so the trace appears above the result it led to. A
 * config read that may precede a port access waits apart in base_read_. Finish must be called at
 * the end, or the held lines are lost.
 */
#include <cstdio>

#include "HostPlatform/Hardware/EcamLayout.h"
#include "HostPlatform/Hardware/LpcRegisters.h"
#include "HostPlatform/Hardware/SmbusRegisters.h"
#include "Include/SmbusHostRegisters.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/RefusalReason.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

constexpr uint64_t kEcamBase = 0x80000000ULL;

// Configuration register names of the functions the driver touches, by ECAM offset.
std::string ConfigName(uint64_t address, const char *shown_at) {
  if (address < kEcamBase || address >= kEcamBase + hw::kEcamWindowBytes) {
    return HexText(address, 8);
  }
  const uint64_t offset = address - kEcamBase;
  // In the ECAM layout 0x800FC020 has offset 0xFC020: bus 0, device 1f, function 4, register 020,
  // hence 00:1f.4.
  const hw::EcamLocation at = hw::EcamDecode(offset);
  char where[16];
  std::snprintf(where, sizeof where, "%02x:%02x.%u", unsigned{at.bus}, unsigned{at.device},
                unsigned{at.function});
  if (shown_at != nullptr) {
    // A shown_at text replaces the decoded location, cut to 15 characters by the buffer; the
    // register name still comes from the real address.
    std::snprintf(where, sizeof where, "%s", shown_at);
  }
  if (const char *name = ConfigRegisterName(address)) {
    return std::string(where) + " " + name;
  }
  return std::string(where) + " +" + HexText(offset & 0xFFF, 3);
}

}  // namespace

// Returns null outside the window and for devices other than the SMBus function and the LPC
// device; ConfigName then falls back to the register offset.
const char *ConfigRegisterName(uint64_t address) {
  if (address < kEcamBase || address >= kEcamBase + hw::kEcamWindowBytes) {
    return nullptr;
  }
  const hw::EcamLocation at = hw::EcamDecode(address - kEcamBase);
  if (at.device == SMBUS_PCI_DEVICE && at.function == SMBUS_PCI_FUNCTION) {
    return hw::smbus::DriverConfigRegisterName(at.reg);
  }
  if (at.device == hw::lpc::kDevice) {
    return hw::lpc::RegisterName(at.function, at.reg);
  }
  return nullptr;
}

namespace {

// True for the 32-bit read of the SMBus function's I/O base register, the one access that OnCfg
// holds back.
bool IsBaseRead(const CfgEvent &cfg) {
  const hw::EcamLocation at = hw::EcamDecode(cfg.address);
  return !cfg.write && cfg.width == 32 && at.reg == SMB_CFG_IO_BASE &&
         at.device == SMBUS_PCI_DEVICE && at.function == SMBUS_PCI_FUNCTION;
}

// Trailing zeros are counted, not listed, but the first `length` bytes are shown in full, up to
// the buffer's size. With 12 34 and 30 zeros, length 2 gives [12 34 +30x00] and length 4 gives [12
// 34 00 00 +28x00]. Non-zero bytes past length stay visible.
std::string BufferText(const std::vector<uint8_t> &bytes, std::optional<uint64_t> length) {
  size_t shown = bytes.size();
  while (shown > 0 && bytes[shown - 1] == 0) {
    --shown;
  }
  if (length && *length > shown) {
    shown = *length < bytes.size() ? static_cast<size_t>(*length) : bytes.size();
  }
  std::string text = "[";
  for (size_t i = 0; i < shown; ++i) {
    if (i != 0) {
      text += ' ';
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
    text += hex;
  }
  if (shown < bytes.size()) {
    text += (shown != 0 ? " +" : "+") + std::to_string(bytes.size() - shown) + "x00";
  }
  return text + "]";
}

std::string Indented(const std::string &message) {
  // Driver messages carry their own line breaks; show them as one tidy block.
  size_t first = message.find_first_not_of("\r\n ");
  size_t last = message.find_last_not_of("\r\n ");
  if (first == std::string::npos) {
    return "";
  }
  std::string text;
  for (size_t i = first; i <= last; ++i) {
    if (message[i] == '\n') {
      text += "\n      ";
    } else if (message[i] != '\r') {
      text += message[i];
    }
  }
  return text;
}

}  // namespace

// Takes picoseconds: 1'500'000'000 gives 1.500 ms and 90'500'000 gives 90.5 us.
std::string FormatMicros(uint64_t ps) {
  char text[32];
  if (ps >= 1'000'000'000ULL) {
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ps) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ps) / 1e6);
  }
  return text;
}

std::string SmbusRegisterName(uint16_t offset) {
  // The driver's name where it has one, the datasheet's for the rest of the window.
  if (offset < hw::smbus::kWindowSize) {
    const auto reg = static_cast<uint8_t>(offset);
    if (const char *name = hw::smbus::DriverRegisterName(reg)) {
      return name;
    }
    const std::string datasheet = hw::smbus::RegisterName(reg);
    if (datasheet != "reserved") {
      return datasheet;
    }
  }
  return "SMB+" + HexByte(offset);
}

// Both callbacks capture this, so the sink has to stay at one address for as long as folder_ may
// call them.
HumanSink::HumanSink(std::ostream &out, bool trace)
    : out_(out),
      trace_(trace),
      folder_(
          [this](const std::string &line) {
            if (has_last_) {
              Line(last_line_);
            }
            last_line_ = line;
            has_last_ = true;
          },
          [this](std::size_t period, uint64_t times) {
            // A single repeated line is still held in last_line_, so the count can go on the line
            // itself: shown once and repeated 4 more times, it prints x5.
            if (period == 1 && has_last_) {
              Line(last_line_ + "  x" + std::to_string(times + 1));
              has_last_ = false;
              return;
            }
            // For a longer period the held line is the last of the group and must come out before
            // the note about the lines above.
            if (has_last_) {
              Line(last_line_);
              has_last_ = false;
            }
            Line("    (the " + std::to_string(period) + " lines above repeat " +
                 std::to_string(times) + " more times)");
          }) {}

void HumanSink::Line(const std::string &line) {
  out_ << line << '\n';
}

// Pushes the waiting line to folder_ and makes the new one wait, so that OnDelay can still add to
// it. An empty current_ is never pushed, and the access mark is cleared for each new line.
void HumanSink::TraceLine(std::string line) {
  if (!current_.empty()) {
    folder_.Push("    " + current_);
  }
  current_ = std::move(line);
  current_is_access_ = false;
}

void HumanSink::FlushTrace() {
  if (!base_read_.empty()) {
    TraceLine(base_read_);
    base_read_.clear();
  }
  // The empty text pushes out the waiting line and leaves nothing behind. folder_ is flushed only
  // then, and last_line_ after it, because each stage feeds the next.
  TraceLine("");
  folder_.Flush();
  if (has_last_) {
    Line(last_line_);
    has_last_ = false;
  }
}

void HumanSink::OnIo(const IoEvent &io) {
  // Dropping the held read here hides the base lookup that comes right before a port access;
  // OnCfg, OnDelay and FlushTrace print it instead.
  base_read_.clear();
  std::string name = io.smbus ? SmbusRegisterName(io.offset) : std::string(io.reg);
  if (!io.smbus && name.empty()) {
    name = "port " + HexText(io.port, 4);
  }
  TraceLine(std::string(io.write ? "W " : "R ") + name + " " +
            HexText(io.value, io.width == 32 ? 8 : 2));
  // Set after TraceLine, which clears it.
  current_is_access_ = true;
}

void HumanSink::OnCfg(const CfgEvent &cfg) {
  // A second config event shows that no port access followed the held read, so that read is
  // printed first, in order.
  if (!base_read_.empty()) {
    TraceLine(base_read_);
  }
  std::string text = std::string("cfg ") + (cfg.write ? "W" : "R") + std::to_string(cfg.width) +
                     " " + ConfigName(cfg.address, cfg.shown_at) + " " +
                     HexText(cfg.value, static_cast<int>(cfg.width / 4));
  if (IsBaseRead(cfg)) {
    base_read_ = std::move(text);
    return;
  }
  base_read_.clear();
  TraceLine(std::move(text));
}

void HumanSink::OnDelay(const DelayEvent &delay) {
  if (!base_read_.empty()) {
    TraceLine(base_read_);
    base_read_.clear();
  }
  // A wait joins the port access before it on one line; clearing the mark gives a second wait a
  // line of its own.
  if (current_is_access_) {
    current_ += ", wait " + std::to_string(delay.us) + " us";
    current_is_access_ = false;
    return;
  }
  TraceLine("wait " + std::to_string(delay.us) + " us");
}

void HumanSink::OnBus(const hw::BusEvent &bus) {
  auto piece = [&](const std::string &text) {
    if (!bus_line_.empty()) {
      bus_line_ += ", ";
    }
    bus_line_ += text;
  };
  const std::string ack = bus.ack ? " ack" : " NAK";
  switch (bus.kind) {
    case hw::BusEventKind::kStart:
    case hw::BusEventKind::kRepeatedStart:
      // Only a first start resets the line and the clock. A repeated start goes on with the same
      // transfer, so the time printed at the end covers both parts.
      if (bus.kind == hw::BusEventKind::kStart) {
        bus_line_.clear();
        bus_start_ps_ = bus.start_ps;
      }
      // The address byte holds the 7-bit address above the direction bit: 0xA1 is address 0x50,
      // read.
      piece(std::string(bus.kind == hw::BusEventKind::kStart ? "S " : "Sr ") +
            HexByte(bus.byte >> 1) + ((bus.byte & 1) != 0 ? " R" : " W") + ack);
      return;
    case hw::BusEventKind::kWrite:
      piece(HexByte(bus.byte) + ack);
      return;
    case hw::BusEventKind::kRead:
      // Here the host acknowledges, and its nak normally just ends the read; lower case keeps it
      // apart from a device's NAK.
      piece(HexByte(bus.byte) + (bus.ack ? " ack" : " nak"));
      return;
    case hw::BusEventKind::kPecSent:
      piece("PEC " + HexByte(bus.byte) + ack);
      return;
    case hw::BusEventKind::kPecChecked:
      piece("PEC " + HexByte(bus.byte) + (bus.ack ? " ok" : " BAD"));
      return;
    case hw::BusEventKind::kStop:
    case hw::BusEventKind::kAbandoned:
      // A stop with no start collected has no time to show, so it is traced bare.
      if (bus_line_.empty()) {
        TraceLine(bus.kind == hw::BusEventKind::kStop ? "bus: P" : "bus: transfer abandoned");
        return;
      }
      piece(bus.kind == hw::BusEventKind::kStop ? "P" : "abandoned");
      TraceLine("bus: " + bus_line_ + "  (" + FormatMicros(bus.time_ps - bus_start_ps_) + ")");
      bus_line_.clear();
      return;
  }
}

void HumanSink::Emit(const Event &event) {
  // Returns before FlushTrace, so this event neither prints nor breaks up a run of folded lines.
  if (std::holds_alternative<LineEvent>(event)) {
    return;
  }
  const std::string indent = in_group_ ? "  " : "";
  if (const auto *io = std::get_if<IoEvent>(&event)) {
    OnIo(*io);
    return;
  }
  if (const auto *cfg = std::get_if<CfgEvent>(&event)) {
    OnCfg(*cfg);
    return;
  }
  if (const auto *delay = std::get_if<DelayEvent>(&event)) {
    OnDelay(*delay);
    return;
  }
  if (const auto *bus = std::get_if<hw::BusEvent>(&event)) {
    OnBus(*bus);
    return;
  }
  FlushTrace();
  if (std::holds_alternative<BootBegin>(event)) {
    // trace_ only decides on the headings; in_group_ then makes the matching result print as an
    // indented => line, which ends the group.
    if (trace_) {
      Line("boot");
      in_group_ = true;
    }
  } else if (const auto *boot = std::get_if<BootEvent>(&event)) {
    Line(std::string(in_group_ ? "  => " : "boot: ") + EfiStatusName(boot->status));
    in_group_ = false;
  } else if (const auto *begin = std::get_if<ExecuteBegin>(&event)) {
    if (trace_) {
      const ExecuteAction &a = *begin->action;
      Line("execute " + OperationLabel(a.operation) + " address=" + HexByte(a.address) +
           " command=" + HexByte(a.command) + " pec=" + std::to_string(a.pec));
      in_group_ = true;
    }
  } else if (const auto *e = std::get_if<ExecuteEvent>(&event)) {
    std::string result = EfiStatusName(e->status);
    if (const std::string reason = RefusalReason(*e); !reason.empty()) {
      result += " (" + reason + ")";
    }
    // Length is in and out: show what went in when the driver changed it.
    result += " length=" + (e->length ? std::to_string(*e->length) : std::string("null"));
    if (e->length && e->length_in && *e->length_in != *e->length) {
      result += " (passed " + std::to_string(*e->length_in) + ")";
    }
    result += " buffer=" + (e->buffer ? BufferText(*e->buffer, e->length) : std::string("null"));
    if (in_group_) {
      Line("  => " + result + "  (" + FormatMicros(e->elapsed_ps) + " virtual)");
    } else {
      Line(OperationLabel(e->op) + " address=" + HexByte(e->address) +
           " command=" + HexByte(e->command) + " pec=" + std::to_string(e->pec) + ": " + result);
    }
    if (e->overrun != 0) {
      Line("  !! the driver wrote " + std::to_string(e->overrun) +
           " bytes past the caller's buffer");
    }
    in_group_ = false;
  } else if (const auto *u = std::get_if<UnsupportedEvent>(&event)) {
    Line(std::string(MemberName(u->member)) + ": " + EfiStatusName(u->status));
  } else if (const auto *a = std::get_if<AssertEvent>(&event)) {
    Line(indent + "assert " + a->file + ":" + std::to_string(a->line) + ": " + a->expression);
    if (a->expression == "GuidHob != ((void *) 0)" && !explained_topology_) {
      // The driver's reports of a board without the topology HOB look like failures; they
      // are the driver saying that instances 1-3 cannot be found, once per start-up step.
      Line(indent +
           "  (no chipset topology HOB: the driver reports it here and in the reports that "
           "follow, and carries on with instance 0 only; a topology line adds the HOB)");
      explained_topology_ = true;
    }
  } else if (const auto *d = std::get_if<DebugEvent>(&event)) {
    Line(indent + "debug [" + HexText(d->level, 8) + "] " + Indented(d->message));
  } else if (const auto *s = std::get_if<StateEvent>(&event)) {
    Line("state: tsc_frequency=" + std::to_string(s->tsc_frequency) + " debug_level=" +
         HexText(s->debug_level, 8) + (s->debug_level_fixed ? " (settled)" : " (not settled)") +
         " register_access=" + (s->register_access ? "located" : "missing") +
         " topology=" + (s->topology_loaded ? "loaded" : "none") +
         " installed=" + (s->installed ? "yes" : "no") + " signature=" + HexText(s->signature, 8));
  } else if (const auto *c = std::get_if<CalloutEvent>(&event)) {
    Line(indent + "SMM callout after the image entry returned: " + c->service +
         (c->detail.empty() ? "" : "(" + c->detail + ")"));
  } else if (const auto *m = std::get_if<ModelComplaintEvent>(&event)) {
    // A negative instance means that the complaint is printed without an SMBus number.
    Line(indent + "model complaint (" +
         (m->kind == hw::ComplaintKind::kGuestError ? "guest error" : "unimplemented") +
         (m->instance >= 0 ? ", SMBus " + std::to_string(m->instance) : std::string()) +
         "): " + m->what + " (" + HexText(m->value, 2) + ")");
  } else if (const auto *f = std::get_if<FirmwareMisuseEvent>(&event)) {
    Line(indent + "firmware misuse: " + f->what);
  } else if (const auto *l = std::get_if<LocateEvent>(&event)) {
    Line("SMBus protocol not found: " + EfiStatusName(l->status) +
         " (the operations below report this)");
  }
}

void HumanSink::Finish() {
  FlushTrace();
  out_.flush();
}

}  // namespace kbolt::cli
