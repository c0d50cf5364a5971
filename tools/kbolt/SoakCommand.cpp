/*
 * Draws a numbered stretch of calls from a seeded random stream and runs them one by one on a
 * single booted machine, simulated or real. RunSoakCommand settles the whole command line first,
 * then prepares the real controller if one was asked for, and only then boots. From there it
 * alternates between drawing a call and running it, with SoakAction turning each drawn call into
 * the runner's form. The machine is booted once, so what one call writes is there for the calls
 * after it. Events go to one sink, which is finished after the runner is gone.
 */
#include "tools/kbolt/SoakCommand.h"

#include <memory>
#include <optional>

#include "tools/kbolt/CommandOptions.h"
#include "tools/kbolt/ExitCodes.h"
#include "tools/kbolt/MessageText.h"
#include "tools/kbolt/RealHardware.h"
#include "tools/kbolt/Runner.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/Sinks.h"

namespace kbolt::cli {
namespace {

constexpr const char *kSoakHelp =
    "usage: kbolt soak --seed N --first N --count N [--json] [--hardware model|linux [-f]]\n"
    "Draws calls FIRST to FIRST + COUNT - 1 of the soak's stream of random calls from SEED\n"
    "(the same calls every soak platform draws; scripts/soak compares them) and runs each as\n"
    "it is drawn, on q35's board (eight zeroed memories at 0x50-0x57), or with --hardware\n"
    "linux on this machine's own controller (-f: the calls write to 0x50-0x57). Each call's\n"
    "events name it by its number in the stream, from 1.\n";

// Ids start at 1 because ReadCommandWords gives id 0 to a word that is no option; such a word ends
// in the default case of RunSoakCommand's switch.
enum : int { kHelp = 1, kSeed, kFirst, kCount, kJson, kHardware, kForce };

constexpr OptionSpec kSoakOptions[] = {
    {kHelp, 'h', "help", nullptr},    {kSeed, 0, "seed", "a number"},
    {kFirst, 0, "first", "a number"}, {kCount, 0, "count", "a number"},
    {kJson, 0, "json", nullptr},      {kHardware, 0, "hardware", "model or linux"},
    {kForce, 'f', "force", nullptr},
};

// A value other than Null and Other counts as the protocol's own pointer.
ThisPointer ThisOf(PlanThis self) {
  return self == PlanThis::Null    ? ThisPointer::kNull
         : self == PlanThis::Other ? ThisPointer::kOther
                                   : ThisPointer::kProtocol;
}

}  // namespace

std::string SoakBoardText() {
  std::string text;
  // The two digits are printed in decimal, which gives the right hex text only while neither is
  // above 9: 0x53 is 83, so 83 / 16 = 5 and 83 % 16 = 3 make "0x53". An address such as 0x5A would
  // come out as "0x510".
  for (int memory = 0x50; memory <= 0x57; ++memory) {
    text += "device eeprom 0x" + std::to_string(memory / 16) + std::to_string(memory % 16) +
            " fill=0\n";
  }
  return text;
}

Action SoakAction(const SOAK_CALL &call) {
  const PLAN_LINE &plan = call.Line;
  switch (plan.Kind) {
    case PlanKind::ArpDevice:
      return UnsupportedAction{Member::kArpDevice, ThisOf(plan.This)};
    case PlanKind::GetArpMap:
      return UnsupportedAction{Member::kGetArpMap, ThisOf(plan.This)};
    case PlanKind::Notify:
      return UnsupportedAction{Member::kNotify, ThisOf(plan.This)};
    // These kinds leave the switch and are built below from plan.Execute; the three above return
    // early and never read it.
    case PlanKind::Execute:
    case PlanKind::Controller:
    case PlanKind::Soak:
    case PlanKind::Hang:
      break;
  }
  const PLAN_EXECUTE &e = plan.Execute;
  ExecuteAction action;
  action.operation = e.Operation;
  action.address = e.Address;
  action.command = e.Command;
  action.pec = e.Pec;
  // Length, and size further down, keep ExecuteAction's defaults when the call carries none, so a
  // number left in an unused field does not reach the runner.
  if (e.HasLength) {
    action.length = e.Length;
  }
  action.buffer = e.HasBuffer;
  if (e.HasBuffer) {
    action.size = e.Size;
  }
  // The bytes are copied, because the caller draws the next call into the same SOAK_CALL.
  action.data.assign(e.Data, e.Data + e.DataLength);
  action.self = ThisOf(plan.This);
  return action;
}

int RunSoakCommand(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  const CommandWords read = ReadCommandWords(args, kSoakOptions, "kbolt soak");
  if (read.problem) {
    err << *read.problem << "\n";
    return kExitBadInput;
  }
  // Optionals keep "not given" apart from zero: --seed 0 and --first 0 are valid.
  std::optional<uint64_t> seed, first, count;
  bool json = false, real_hardware = false, hardware_given = false;
  HardwareFlags flags;
  for (const CommandWord &word : read.words) {
    switch (word.id) {
      case kHelp:
        out << kSoakHelp;
        return kExitOk;
      case kSeed:
      case kFirst:
      case kCount: {
        const std::optional<uint64_t> number = ParseNumber(word.value);
        if (!number) {
          err << "kbolt soak: " << word.shown << " takes a decimal or 0x-hex number, not \""
              << QuoteForMessage(word.value, 40) << "\"\n";
          return kExitBadInput;
        }
        (word.id == kSeed ? seed : word.id == kFirst ? first : count) = number;
        break;
      }
      case kJson:
        json = true;
        break;
      case kHardware:
        if (const auto problem = ReadHardware(word, hardware_given, real_hardware)) {
          err << "kbolt soak: " << *problem << "\n";
          return kExitBadInput;
        }
        break;
      case kForce:
        flags.force = true;
        break;
      default:
        err << "kbolt soak: takes no file, not \"" << QuoteForMessage(word.value, 40)
            << "\": the calls are drawn from --seed\n"
            << kSoakHelp;
        return kExitBadInput;
    }
  }
  // The last test keeps first + count from wrapping, which would put the end of the loop before
  // its start. With first = 2^64 - 1 the room left is 0, so even a count of 1 is refused.
  if (!seed || !first || !count || *count == 0 || *count > ~0ULL - *first) {
    err << "kbolt soak: give --seed, --first and --count (at least 1)\n" << kSoakHelp;
    return kExitBadInput;
  }
  // Checked after the loop because -f may stand before --hardware linux.
  if (flags.force && !real_hardware) {
    err << "kbolt soak: -f needs --hardware linux: on the simulated board there is no kernel "
           "driver to bypass and no SPD to protect\n";
    return kExitBadInput;
  }
  const ParseResult board = ParseScenario(real_hardware ? "" : SoakBoardText(), "q35's board");
  RealHardware real;
  // The drawn calls write to 0x50-0x57, as this one does.
  ExecuteAction write;
  // No call has been drawn at this point, so one sample write is what SpdWriteRefusal judges; its
  // answer has to be ready before the controller is prepared.
  write.operation = 5;
  write.address = 0x50;
  write.length = 1;
  write.data = {0};
  if (real_hardware && !PrepareRealHardware(flags, std::nullopt, SpdWriteRefusal({write}),
                                            std::nullopt, real, err)) {
    return kExitBadInput;
  }
  std::unique_ptr<EventSink> sink;
  if (json) {
    sink = std::make_unique<JsonSink>(out);
  } else {
    sink = std::make_unique<HumanSink>(out, false);
  }
  {
    // The inner block ends the runner before the sink is finished, so it cannot emit into a
    // finished sink. The real hardware is declared outside the block because the runner holds a
    // pointer to it.
    Runner runner(board.scenario->board, *sink,
                  RunOptions{false, nullptr, real_hardware ? &real.hardware() : nullptr});
    runner.Run({BootAction{}});
    SoakCalls stream(*seed);
    stream.SkipTo(*first);
    SOAK_CALL call;
    // Exclusive end, counted from 0 while the events count from 1: --first 10 --count 3 gives end
    // 13, draws indexes 10, 11 and 12 and reports them as calls 11, 12 and 13.
    const uint64_t end = *first + *count;
    // Testing the output stream stops a long run once its output has failed, for example when the
    // reading end of a pipe has closed.
    while (stream.Index() < end && out) {
      // Taken before Next, while Index still names the call about to be drawn.
      const unsigned number = static_cast<unsigned>(stream.Index() + 1);
      stream.Next(call);
      runner.Run({SoakAction(call)}, {number});
    }
  }
  sink->Finish();
  // How the drawn calls ended is not looked at here: a call that fails shows in the events, not in
  // the exit code.
  return kExitOk;
}

}  // namespace kbolt::cli
