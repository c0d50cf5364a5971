/*
 * Turns the events of a run into lines of JSON. Emit visits an event with a fresh JsonLine, which
 * comes back with the text and a mark for trace records, and WithLine adds the current scenario
 * line. Trace records go to trace_, which can hold them back to fold repeats; other lines flush it
 * first and are then written directly, so the output keeps the order of the events. Finish writes
 * out what is still held and flushes the stream.
 */
#include <vector>

#include "TextFormat/EventLines.h"
#include "tools/kbolt/Json.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

// There is no default case, so a compiler that checks enum switches can point at a kind added
// later; a value outside the list prints as "?".
const char *PhaseName(hw::BusEventKind kind) {
  switch (kind) {
    case hw::BusEventKind::kStart:
      return "start";
    case hw::BusEventKind::kRepeatedStart:
      return "restart";
    case hw::BusEventKind::kWrite:
      return "write";
    case hw::BusEventKind::kRead:
      return "read";
    case hw::BusEventKind::kPecSent:
      return "pec-sent";
    case hw::BusEventKind::kPecChecked:
      return "pec-checked";
    case hw::BusEventKind::kStop:
      return "stop";
    case hw::BusEventKind::kAbandoned:
      return "abandoned";
  }
  return "?";
}

// Room for an event's names and numbers; strings and buffers add their own.
constexpr size_t kFieldsRoom = 512;
// The most a byte of a string takes once escaped ("\\u00ff").
constexpr size_t kEscapedByte = 6;

// The event the shared writer builds, as a string.
template <typename Build>
std::string Written(size_t room, Build build) {
  // The buffer does not grow while the event is built, so `room` has to be an upper bound for the
  // whole text; only the part written is copied out.
  std::vector<CHAR8> storage(room);
  TextBuffer out(storage.data(), storage.size());
  build(out);
  return std::string(out.Data(), out.Length());
}

// Visitor for a single Event: `text` and `trace` are not reset, so each event needs a new one.
// There is no catch-all overload, so an event type added without one here does not compile.
struct JsonLine {
  // Empty for events that JSON does not show (group openers).
  std::string text;
  // Set for port, configuration, delay and bus events, the ones that may be folded into repeats.
  bool trace = false;

  // Emit handles a LineEvent before the visit, but std::visit still needs an overload for it.
  void operator()(const LineEvent &) {}
  void operator()(const BootBegin &) {}
  void operator()(const ExecuteBegin &) {}
  void operator()(const BootEvent &e) {
    text = Written(kFieldsRoom, [&](TextBuffer &out) { BuildBootEvent(out, e.status); });
  }
  void operator()(const ExecuteEvent &e) {
    // A local variable, because the event keeps a pointer to it until the writer has run. A
    // missing length is passed as a null pointer, which keeps it apart from a length of 0.
    const UINT64 length = e.length.value_or(0);
    const EXECUTE_EVENT event = {e.op,
                                 e.address,
                                 e.command,
                                 e.pec,
                                 e.status,
                                 e.length ? &length : nullptr,
                                 e.buffer ? e.buffer->data() : nullptr,
                                 e.buffer ? e.buffer->size() : 0};
    // Unlike the length above, a missing length_in becomes a plain 0.
    const EXECUTE_EVENT_HOST_FIELDS host = {e.length_in.value_or(0)};
    // Each byte takes at most four characters ("255,").
    text = Written(kFieldsRoom + 4 * event.Size,
                   [&](TextBuffer &out) { BuildExecuteEvent(out, event, &host); });
    // An overrun adds a second object after a newline; WithLine splits the text there, so both
    // objects get the scenario line.
    if (e.overrun != 0) {
      text += '\n';
      text += Written(kFieldsRoom, [&](TextBuffer &out) { BuildOverrunEvent(out, e.overrun); });
    }
  }
  void operator()(const UnsupportedEvent &e) {
    text = Written(kFieldsRoom, [&](TextBuffer &out) {
      BuildUnsupportedEvent(out, MemberName(e.member), e.status);
    });
  }
  void operator()(const AssertEvent &e) {
    // Sized for the case where every byte is escaped: a file name of 20 bytes and an expression of
    // 30 get 512 + 6 * 50 = 812 characters.
    text = Written(kFieldsRoom + kEscapedByte * (e.file.size() + e.expression.size()),
                   [&](TextBuffer &out) {
                     BuildAssertEvent(out, e.file.data(), e.file.size(), e.line,
                                      e.expression.data(), e.expression.size());
                   });
  }
  void operator()(const DebugEvent &e) {
    text = Written(kFieldsRoom + kEscapedByte * e.message.size(), [&](TextBuffer &out) {
      BuildDebugEvent(out, e.level, e.message.data(), e.message.size());
    });
  }
  void operator()(const StateEvent &e) {
    text = JsonObject("state")
               .Wide("tsc_frequency", e.tsc_frequency)
               .Number("debug_level", e.debug_level)
               .Bool("debug_level_fixed", e.debug_level_fixed)
               .Bool("register_access", e.register_access)
               .Bool("topology_loaded", e.topology_loaded)
               .Bool("installed", e.installed)
               .Number("signature", e.signature)
               .Text();
  }
  void operator()(const LocateEvent &e) {
    text = JsonObject("locate").String("status", EfiStatusName(e.status)).Text();
  }
  void operator()(const CalloutEvent &e) {
    text = JsonObject("callout").String("service", e.service).String("detail", e.detail).Text();
  }
  void operator()(const ModelComplaintEvent &e) {
    JsonObject o("model-complaint");
    o.String("kind", e.kind == hw::ComplaintKind::kGuestError ? "guest-error" : "unimplemented");
    // A negative instance is written as null, so the key is present in every complaint; cast to
    // unsigned, -1 would print as 18446744073709551615.
    if (e.instance >= 0) {
      o.Number("instance", static_cast<uint64_t>(e.instance));
    } else {
      o.Null("instance");
    }
    text = o.String("what", e.what).Number("value", e.value).Text();
  }
  void operator()(const FirmwareMisuseEvent &e) {
    text = JsonObject("firmware-misuse").String("what", e.what).Text();
  }
  void operator()(const IoEvent &e) {
    trace = true;
    JsonObject o("io");
    o.String("dir", e.write ? "write" : "read")
        .Number("port", e.port)
        .Number("offset", e.offset)
        .Number("value", e.value);
    // An SMBus register is named from its offset, any other port by the name the event brings;
    // without a name the key is left out.
    const std::string name = e.smbus ? SmbusRegisterName(e.offset) : std::string(e.reg);
    if (!name.empty()) {
      o.String("register", name);
    }
    text = o.Text();
  }
  void operator()(const CfgEvent &e) {
    trace = true;
    JsonObject o("cfg");
    o.String("dir", e.write ? "write" : "read")
        .Number("width", e.width)
        .Number("address", e.address)
        .Number("value", e.value);
    if (const char *name = ConfigRegisterName(e.address)) {
      o.String("register", name);
    }
    if (e.shown_at != nullptr) {
      o.String("function", e.shown_at);
    }
    text = o.Text();
  }
  void operator()(const DelayEvent &e) {
    trace = true;
    text = JsonObject("delay").Number("us", e.us).Text();
  }
  void operator()(const hw::BusEvent &e) {
    trace = true;
    JsonObject o("bus");
    o.String("phase", PhaseName(e.kind));
    // These two phases have no byte or acknowledge to show, so both keys are left out.
    if (e.kind != hw::BusEventKind::kStop && e.kind != hw::BusEventKind::kAbandoned) {
      o.Number("byte", e.byte).Bool("ack", e.ack);
    }
    // Picoseconds become whole nanoseconds, rounded down: 12999 gives 12.
    text = o.Number("time_ns", e.time_ps / 1000).Text();
  }
};

}  // namespace

// Both callbacks capture `this`, so the sink has to stay at its address while trace_ can call
// them. A repeat object goes straight to Write and so has no scenario line.
JsonSink::JsonSink(std::ostream &out)
    : out_(out),
      trace_([this](const std::string &line) { Write(line); },
             [this](std::size_t period, uint64_t times) {
               Write(JsonObject("repeat").Number("events", period).Number("times", times).Text());
             }) {}

void JsonSink::Write(const std::string &line) {
  out_ << line << '\n';
}

// Every object of the run gets the scenario line it came from; an assertion's own "line"
// is the driver source line, so there it is "scenario_line".
std::string JsonSink::WithLine(const std::string &text) const {
  if (line_ == 0) {
    return text;
  }
  std::string result;
  size_t start = 0;
  // Each object must take exactly one line, with newlines inside strings already escaped as
  // AppendJsonString does. Empty lines are not allowed between objects, since the insertion below
  // counts back from the last character.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string object = text.substr(start, end - start);
    // Compares the raw text, so it relies on "event" being the first key and on there being no
    // spaces around the colon.
    const bool assert_event = object.starts_with("{\"event\":\"assert\"");
    object.insert(
        object.size() - 1,
        std::string(assert_event ? ",\"scenario_line\":" : ",\"line\":") + std::to_string(line_));
    result += (result.empty() ? "" : "\n") + object;
    start = end + 1;
  }
  return result;
}

void JsonSink::Emit(const Event &event) {
  // Flushing before the line changes keeps a repeat from spanning two scenario lines.
  if (const auto *line_event = std::get_if<LineEvent>(&event)) {
    trace_.Flush();
    line_ = line_event->line;
    return;
  }
  JsonLine line;
  std::visit(line, event);
  // Returning before the flush lets a group opener pass without breaking up a run of trace
  // records.
  if (line.text.empty()) {
    return;
  }
  line.text = WithLine(line.text);
  if (line.trace) {
    trace_.Push(line.text);
  } else {
    trace_.Flush();
    Write(line.text);
  }
}

void JsonSink::Finish() {
  trace_.Flush();
  out_.flush();
}

}  // namespace kbolt::cli
