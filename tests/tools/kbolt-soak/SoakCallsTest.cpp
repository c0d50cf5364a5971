// The soak's calls as every platform draws them: what the rigs run (the plan form) is what
// the host model and a replayed scenario file run, and a stream picked up at a later call
// is the same stream.
#include "Soak/SoakCalls.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tools/kbolt-soak/SoakGenerator.h"
#include "tools/kbolt/ScenarioParser.h"
#include "tools/kbolt/SoakCommand.h"

namespace kbolt::soak {
namespace {

// Draws the first count calls of a fresh stream, so element i is the call at index i. The later
// tests rely on that when they compare against a stream that skipped ahead.
std::vector<SOAK_CALL> Draw(uint64_t seed, uint64_t count) {
  SoakCalls stream(seed);
  std::vector<SOAK_CALL> calls(count);
  for (SOAK_CALL &call : calls) {
    stream.Next(call);
  }
  return calls;
}

TEST(SoakCalls, TheScenarioLineParsesToTheCallTheRigsRun) {
  for (uint64_t seed : {7ULL, 2026ULL}) {
    const std::vector<SOAK_CALL> calls = Draw(seed, 20000);
    // Set-up lines must stand above boot, so the board text comes first and the calls follow.
    std::string text = cli::SoakBoardText() + "boot\n";
    for (const SOAK_CALL &call : calls) {
      text += ScenarioLine(call) + "\n";
    }
    const cli::ParseResult parsed = cli::ParseScenario(text, "soak.kb");
    ASSERT_TRUE(parsed.scenario) << parsed.error;
    const std::vector<cli::Action> &actions = parsed.scenario->actions;
    // The boot line is an action too: 20000 calls parse to 20001 actions, and call i is found at
    // actions[i + 1].
    ASSERT_EQ(actions.size(), calls.size() + 1);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const cli::Action direct = cli::SoakAction(calls[i]);
      const cli::Action &read = actions[i + 1];
      const std::string where = "seed " + std::to_string(seed) + " call " + std::to_string(i) +
                                ": " + ScenarioLine(calls[i]);
      // This must stop the test on a mismatch, since std::get below throws when the variant holds
      // another alternative.
      ASSERT_EQ(direct.index(), read.index()) << where;
      if (const auto *member = std::get_if<cli::UnsupportedAction>(&read)) {
        const auto &mine = std::get<cli::UnsupportedAction>(direct);
        EXPECT_EQ(mine.member, member->member) << where;
        EXPECT_EQ(mine.self, member->self) << where;
        continue;
      }
      const auto &want = std::get<cli::ExecuteAction>(read);
      const auto &got = std::get<cli::ExecuteAction>(direct);
      EXPECT_EQ(got.operation, want.operation) << where;
      EXPECT_EQ(got.address, want.address) << where;
      EXPECT_EQ(got.command, want.command) << where;
      EXPECT_EQ(got.pec, want.pec) << where;
      EXPECT_EQ(got.length, want.length) << where;
      EXPECT_EQ(got.buffer, want.buffer) << where;
      // Without a buffer there is no storage for size to describe, so the two forms may differ in
      // it.
      if (want.buffer) {
        EXPECT_EQ(got.size, want.size) << where;
      }
      EXPECT_EQ(got.data, want.data) << where;
      EXPECT_EQ(got.self, want.self) << where;
    }
  }
}

TEST(SoakCalls, AStreamPickedUpLaterIsTheSameStream) {
  const std::vector<SOAK_CALL> whole = Draw(4242, 3000);
  // 0 skips nothing, 1 lands between the two start-state calls, 2 lands just after them, and 1234
  // lies well among the drawn ones. The furthest call read is 1283, inside the 3000 of whole.
  for (uint64_t first : {0ULL, 1ULL, 2ULL, 1234ULL}) {
    SoakCalls stream(4242);
    stream.SkipTo(first);
    EXPECT_EQ(stream.Index(), first);
    SOAK_CALL call;
    for (uint64_t i = first; i < first + 50; ++i) {
      stream.Next(call);
      EXPECT_EQ(ScenarioLine(call), ScenarioLine(whole[i])) << "from " << first << ", call " << i;
    }
  }
}

TEST(SoakCalls, EveryCallFitsThePlanAndTheLeftOutAreCounted) {
  SoakCalls stream(1);
  SOAK_CALL call;
  for (int i = 0; i < 100000; ++i) {
    stream.Next(call);
    if (call.Line.Kind == PlanKind::Execute && call.Line.Execute.HasBuffer) {
      ASSERT_LE(call.Line.Execute.Size, PLAN_MAX_BUFFER);
      ASSERT_LE(call.Line.Execute.DataLength, call.Line.Execute.Size);
    }
    // With no buffer the plan's size limit does not apply, but Length still has to fit what a
    // scenario line may state.
    if (call.Line.Kind == PlanKind::Execute && !call.Line.Execute.HasBuffer &&
        call.Line.Execute.HasLength) {
      ASSERT_LE(call.Line.Execute.Length, SOAK_SCENARIO_MAX_BUFFER);
    }
  }
  // Counts above zero show that this seed did draw calls beyond both limits, so the bounds checked
  // in the loop were really put to use.
  EXPECT_GT(stream.LeftOut(SoakLeftOut::PlanBuffer), 0u);
  EXPECT_GT(stream.LeftOut(SoakLeftOut::NullBufferLength), 0u);
  // The start state's two calls first, then the drawn ones.
  const std::vector<SOAK_CALL> start = Draw(1, 2);
  EXPECT_EQ(ScenarioLine(start[0]), "execute EfiSmbusQuickWrite 0x50 0x0");
  EXPECT_EQ(ScenarioLine(start[1]), "execute EfiSmbusReadByte 0x50 0x0 length=1 size=1");
}

}  // namespace
}  // namespace kbolt::soak
