// Each host-model invariant trips on the broken input it exists for and stays quiet on the
// sound one next to it. A correct driver never hands the checks a broken input, so only
// these show that a check works at all.
#include "tools/kbolt-soak/HostInvariants.h"

#include <gtest/gtest.h>

#include "Smbus/Controller/SmbusTransaction.h"
#include "Smbus/Controller/SmbusWaitDone.h"

namespace kbolt::soak {
namespace {

struct UnreleasedCase {
  const char *name;
  ControllerAfterCall controller;
  const char *expected;  // nullptr: the controller counts as released
};

TEST(HostInvariants, ControllerLeftClaimedOrWithBitsSetIsUnreleased) {
  const UnreleasedCase cases[] = {
      {"released", {}, nullptr},
      {"claimed", {.semaphore_taken = true}, "unreleased: SMB_STS_IN_USE taken"},
      {"status bit", {.status_bits = 0x02}, "unreleased: SMB_STATUS bits 0x02"},
      {"aux status", {.aux_status = 0x01}, "unreleased: SMB_AUX_STATUS 0x01"},
      {"aux control", {.aux_control = 0x02}, "unreleased: SMB_AUX_CONTROL 0x02"},
      {"everything",
       {true, 0x42, 0x01, 0x03},
       "unreleased: SMB_STS_IN_USE taken; SMB_STATUS bits 0x42; SMB_AUX_STATUS 0x01; "
       "SMB_AUX_CONTROL 0x03"},
  };
  for (const UnreleasedCase &c : cases) {
    const std::string problem = UnreleasedProblem(c.controller);
    if (c.expected == nullptr) {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << c.name << ": " << problem;
    }
  }
}

TEST(HostInvariants, CallOverItsBoundIsFlaggedAndEveryRetryFitsUnder) {
  EXPECT_EQ(CallTimeProblem(0), "");
  EXPECT_EQ(CallTimeProblem(CallBoundPicos()), "");
  const std::string over = CallTimeProblem(CallBoundPicos() + 1);
  EXPECT_NE(over.find("more than the"), std::string::npos) << over;
  // Every attempt waiting out its poll limit, each poll with its pause: a driver that is
  // slow but correct. A bound that forgot the retries would call this a broken invariant.
  const uint64_t picos_per_us = 1000000;
  const uint64_t every_attempt_timed_out =
      uint64_t{SMB_MAX_ATTEMPTS} * SMB_POLL_LIMIT * (SMB_POLL_STALL_US + 1) * picos_per_us;
  EXPECT_EQ(CallTimeProblem(every_attempt_timed_out), "");
}

TEST(HostInvariants, BlockNotReturnedToEitherPoolIsALeak) {
  EXPECT_EQ(PoolProblem({2, 1}, {2, 1}), "");
  const std::string smm = PoolProblem({2, 1}, {3, 1});
  EXPECT_NE(smm.find("at the end: SMM 3, boot services 1; after start-up: SMM 2"),
            std::string::npos)
      << smm;
  EXPECT_NE(PoolProblem({2, 1}, {2, 2}), "");
  EXPECT_NE(PoolProblem({2, 1}, {1, 1}), "");  // freed twice is as wrong as kept
}

}  // namespace
}  // namespace kbolt::soak
