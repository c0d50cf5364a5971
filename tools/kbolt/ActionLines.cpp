/*
 * Turns the action lines of a scenario (boot, fault, execute, the unsupported members and state)
 * into actions on a ScenarioDraft. Each reader takes a line already split into tokens, checks its
 * arguments, fills an action from defaults and options, and pushes it last, so a line that fails
 * adds no action. An empty result means success; a Failure carries the message and a hint. Execute
 * lines need two steps, because options come in any order: each is stored first, then the buffer
 * is settled from all of them together.
 */
#include <string>

#include "HostPlatform/Hardware/OtherAgent.h"
#include "tools/kbolt/Names.h"
#include "tools/kbolt/ScenarioLines.h"
#include "tools/kbolt/ScenarioParser.h"

namespace kbolt::cli::scenario {
namespace {

// Limits size= and the size derived from length=, but not length= itself. A scenario can pass a
// Length far beyond the buffer, provided it also gives size=.
constexpr uint64_t kMaxBufferSize = 65536;

// this=null or this=other; without it the call goes through the installed protocol.
std::optional<Failure> ReadThis(const LineParser &line, std::string_view value, ThisPointer &out) {
  // The word for the installed protocol is refused as well as unknown words: that choice is made
  // by leaving this= out, so each line has one spelling.
  const std::optional<ThisPointer> self = ThisByWord(value);
  if (!self || *self == ThisPointer::kProtocol) {
    return line.Fail("this=" + std::string(value),
                     "this=null passes a null This, this=other another protocol instance");
  }
  out = *self;
  return std::nullopt;
}

// OPERATION is the PI name or any 32-bit number.
std::optional<Failure> ReadOperation(const LineParser &line, uint32_t &out) {
  const std::string_view op = line.tokens()[1];
  if (const auto by_name = OperationByName(op)) {
    out = *by_name;
    return std::nullopt;
  }
  // Parsed here only to choose the message. A word that is neither name nor number gets the hint
  // about PI names, while a number such as 0x100000000 passes this test and fails the 32-bit limit
  // below.
  if (!ParseNumber(op)) {
    return line.Fail("unknown operation \"" + std::string(op) + "\"",
                     "give the PI name (EfiSmbusReadByte, ...) or a number");
  }
  uint64_t number = 0;
  if (auto failure =
          line.Number(op, 0xFFFFFFFF, "operation", "an operation number fits 32 bits", number)) {
    return failure;
  }
  out = static_cast<uint32_t>(number);
  return std::nullopt;
}

// Which of the options that shape the buffer the line gave.
struct BufferOptions {
  // Also set by length=null, which leaves the action's length empty. Without the flag, an explicit
  // null could not be told from a forgotten option.
  bool length = false;
  bool size = false;
  bool data = false;
};

// Stores one option and checks only what that option can show by itself. Conflicts between options
// wait for SettleBuffer, since the other half of a conflict may not have been read yet. The key
// has already been checked against the list given to SplitOptions, so there is no branch for an
// unknown one.
std::optional<Failure> ApplyExecuteOption(const LineParser &line, std::string_view key,
                                          std::string_view value, ExecuteAction &execute,
                                          BufferOptions &given) {
  uint64_t number = 0;
  if (key == "pec") {
    // Takes the full byte range and not just 0 and 1, so a scenario can pass BOOLEAN values that
    // are neither FALSE nor TRUE.
    if (auto failure = line.Number(value, 0xFF, "pec", "pec is a BOOLEAN byte, 0-255", number)) {
      return failure;
    }
    execute.pec = static_cast<uint8_t>(number);
  } else if (key == "length") {
    given.length = true;
    if (value == "null") {
      execute.length.reset();
    } else {
      if (auto failure = line.Number(value, UINT64_MAX, "length", "", number)) {
        return failure;
      }
      execute.length = number;
    }
  } else if (key == "buffer") {
    if (value != "null") {
      return line.Fail("buffer=" + std::string(value),
                       "buffer=null passes a null Buffer; size= and data= fill a real one");
    }
    execute.buffer = false;
  } else if (key == "size") {
    if (auto failure =
            line.Number(value, kMaxBufferSize, "size", "a buffer is 0-65536 bytes", number)) {
      return failure;
    }
    given.size = true;
    execute.size = static_cast<uint32_t>(number);
  } else if (key == "data") {
    if (auto failure = line.Bytes(value, execute.data)) {
      return failure;
    }
    given.data = true;
  } else if (key == "this") {
    return ReadThis(line, value, execute.self);
  }
  return std::nullopt;
}

// The buffer the options describe, with the defaults filled in.
std::optional<Failure> SettleBuffer(const LineParser &line, const BufferOptions &given,
                                    ExecuteAction &execute) {
  // Must run after the last option is stored. The steps below depend on their order: the data
  // check needs the final size, whether given or defaulted.
  const bool quick = IsQuickOperation(execute.operation);
  if (!quick && !given.length) {
    return line.Fail(OperationLabel(execute.operation) + " without length=",
                     "give length=N, or length=null to pass a null Length");
  }
  // A quick command transfers no data bytes, so without any buffer option it gets a null Buffer.
  // Giving length=, size= or data= keeps a real one, which lets a scenario test how the driver
  // treats it.
  if (quick && !given.length && !given.size && !given.data) {
    execute.buffer = false;
  }
  // The default is length bytes but at least 32, the largest SMBus block: length=4 gives 32,
  // length=100 gives 100, and a null length gives 32.
  if (!given.size) {
    uint64_t wanted = 32;
    if (execute.length && *execute.length > wanted) {
      wanted = *execute.length;
    }
    // Only a given length can push the size past the limit, because the starting value is 32. That
    // is why the message may read the optional length.
    if (wanted > kMaxBufferSize) {
      return line.Fail("length " + std::to_string(*execute.length) + " without size=",
                       "the buffer defaults to length bytes, at most 65536; give size=N");
    }
    execute.size = static_cast<uint32_t>(wanted);
  }
  // Applies to a defaulted size too: 40 data bytes with length=1 and no size= fail, because the
  // buffer settled at 32 bytes.
  if (execute.data.size() > execute.size) {
    return line.Fail(std::to_string(execute.data.size()) + " bytes of data=",
                     "the buffer holds " + std::to_string(execute.size) +
                         " bytes; shorten data= or raise size=");
  }
  // Looks at what the line gave, not at execute.size, which by now holds a default even when the
  // Buffer is null.
  if (!execute.buffer && (given.size || given.data)) {
    return line.Fail("buffer=null with size= or data=",
                     "a null Buffer has no size or contents; drop one of them");
  }
  return std::nullopt;
}

}  // namespace

std::optional<Failure> ReadBootLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.NoArguments()) {
    return failure;
  }
  // Zero stands for no boot line yet, and the stored number lets the message point at the earlier
  // boot.
  if (draft.boot_line != 0) {
    return line.Fail("second boot", "the driver boots once per scenario; line " +
                                        std::to_string(draft.boot_line) + " boots it already");
  }
  draft.boot_line = line.number();
  return draft.Push(BootAction{});
}

// The fault kind decides which options are legal, so it is read first. Without count= the fault
// happens once.
std::optional<Failure> ReadFaultLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.Arguments(1, "fault KIND [count=N] [value=N]")) {
    return failure;
  }
  const std::optional<FaultKind> kind = FaultByName(line.tokens()[1]);
  if (!kind) {
    return line.Fail("unknown fault \"" + std::string(line.tokens()[1]) + "\"",
                     "a fault is bus-error, device-error, crc-error, busy, in-use, hang, "
                     "byte-timeout or block-count");
  }
  // An in-use fault is another agent holding the semaphore, its result left in SMB_DATA0.
  FaultAction fault{*kind, 1, *kind == FaultKind::kInUse ? hw::kOtherAgentResult : 0u};
  Options options;
  const bool valued = FaultTakesValue(*kind);
  // Leaving "value" out of the set makes SplitOptions refuse it for kinds that take none. The
  // option loop can therefore treat whatever is not count as value.
  std::set<std::string_view> keys = {"count"};
  if (valued) {
    keys.insert("value");
  }
  const std::string usage = valued ? std::string(FaultName(*kind)) + " takes count=N and value=N"
                                   : std::string(FaultName(*kind)) +
                                         " takes count=N (value= is for byte-timeout "
                                         "and block-count)";
  if (auto failure = SplitOptions(line, 2, keys, {}, {}, usage, options)) {
    return failure;
  }
  bool has_value = false;
  for (const auto &[key, value] : options.items) {
    uint64_t number = 0;
    if (key == "count") {
      if (auto failure = line.Number(value, 0xFFFFFFFF, "count", "a count fits 32 bits", number)) {
        return failure;
      }
      fault.count = static_cast<uint32_t>(number);
    } else {
      // The limit follows the kind: 255 is the highest block count, while a byte index may use all
      // 32 bits.
      const uint64_t max = *kind == FaultKind::kBlockCount ? 0xFF : 0xFFFFFFFF;
      if (auto failure = line.Number(
              value, max, *kind == FaultKind::kBlockCount ? "block count" : "byte index",
              *kind == FaultKind::kBlockCount ? "a block count is a byte, 0-255"
                                              : "a byte index fits 32 bits",
              number)) {
        return failure;
      }
      fault.value = static_cast<uint32_t>(number);
      has_value = true;
    }
  }
  // A flag is needed because fault.value already holds 0 here, and value=0 is a legal choice that
  // must not look like a missing one.
  if (valued && !has_value) {
    return line.Fail(std::string(FaultName(*kind)) + " without value=",
                     *kind == FaultKind::kBlockCount
                         ? "give value=N, the count the device announces"
                         : "give value=N, the index of the byte never signalled");
  }
  return draft.Push(fault);
}
// The argument check comes first because the operation, address and command are then read by token
// position. Options start at token 4, after the keyword and those three.
std::optional<Failure> ReadExecuteLine(const LineParser &line, ScenarioDraft &draft) {
  const std::string usage =
      "execute takes pec=N, length=N|null, buffer=null, size=N, data=b0,b1,... and "
      "this=null|other";
  if (auto failure = line.Arguments(3, "execute OPERATION ADDRESS COMMAND [options]")) {
    return failure;
  }
  ExecuteAction execute;
  if (auto failure = ReadOperation(line, execute.operation)) {
    return failure;
  }
  uint64_t number = 0;
  // Address and command are taken at full 64-bit width, so a scenario can hand the driver values
  // that no 7-bit address or command byte could hold.
  if (auto failure = line.Number(line.tokens()[2], UINT64_MAX, "address", "", number)) {
    return failure;
  }
  execute.address = number;
  if (auto failure = line.Number(line.tokens()[3], UINT64_MAX, "command", "", number)) {
    return failure;
  }
  execute.command = number;

  Options options;
  if (auto failure = SplitOptions(line, 4, {"pec", "length", "buffer", "size", "data", "this"}, {},
                                  {}, usage, options)) {
    return failure;
  }
  BufferOptions given;
  for (const auto &[key, value] : options.items) {
    if (auto failure = ApplyExecuteOption(line, key, value, execute, given)) {
      return failure;
    }
  }
  if (auto failure = SettleBuffer(line, given, execute)) {
    return failure;
  }
  // Moved because the action owns its data bytes, which can run to 64 KiB.
  return draft.Push(std::move(execute));
}

std::optional<Failure> ReadMemberLine(const LineParser &line, ScenarioDraft &draft) {
  UnsupportedAction action;
  const std::string_view keyword = line.tokens()[0];
  // Dereferenced without a test: the caller must send only lines whose keyword MemberByWord knows.
  action.member = *MemberByWord(keyword);
  Options options;
  if (auto failure = SplitOptions(line, 1, {"this"}, {}, {},
                                  std::string(keyword) + " takes this=null|other", options)) {
    return failure;
  }
  // SplitOptions was given "this" as the one allowed key, so each item is a This choice and the
  // key needs no look.
  for (const auto &[key, value] : options.items) {
    if (auto failure = ReadThis(line, value, action.self)) {
      return failure;
    }
  }
  return draft.Push(action);
}

std::optional<Failure> ReadStateLine(const LineParser &line, ScenarioDraft &draft) {
  if (auto failure = line.NoArguments()) {
    return failure;
  }
  return draft.Push(StateAction{});
}

}  // namespace kbolt::cli::scenario
