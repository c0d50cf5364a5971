// The SMI test client's checks of what comes from outside SMM, run on the host: the SMRAM
// ranges it keeps the communication buffer out of, and the requests it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qemu/smm/PlanRequest.h"
#include "qemu/smm/SmmPlanMessage.h"
#include "qemu/smm/SmramRanges.h"

namespace {

TEST(SmiHandlerSmram, RangeCountNeverExceedsTheArray) {
  constexpr UINTN One = sizeof(EFI_SMRAM_DESCRIPTOR);
  const struct {
    // A size in bytes, as the firmware call returns it, and not a count. A partial descriptor does
    // not count, so One - 1 bytes give 0.
    UINTN returned;
    UINTN count;
  } cases[] = {
      {0, 0},
      {One - 1, 0},
      {One, 1},
      {SMRAM_RANGE_LIMIT * One, SMRAM_RANGE_LIMIT},
      {(SMRAM_RANGE_LIMIT + 1) * One, SMRAM_RANGE_LIMIT},  // more than it was given room for
      {~UINTN{0}, SMRAM_RANGE_LIMIT},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.returned);
    EXPECT_EQ(SmramRangeCount(c.returned), c.count);
  }
}

TEST(SmiHandlerSmram, OverlapHoldsAtTheEdgesAndAtTheTopOfMemory) {
  static SMRAM_RANGES ranges;
  ranges = {};
  ranges.Range[0].CpuStart = 0x7F000000;
  ranges.Range[0].PhysicalSize = 0x1000000;
  // 0xFFFFFFFFFFFFF000 + 0x1000 is 2^64, which is 0 in 64 bits. A check that compares against
  // start plus size would take this range for an empty one.
  ranges.Range[1].CpuStart = 0xFFFFFFFFFFFFF000;  // reaches the top: its end wraps to 0
  ranges.Range[1].PhysicalSize = 0x1000;
  ranges.Count = 2;
  const UINTN top = ~UINTN{0};
  // Ranges include their start and exclude their end. 0x7E000000 + 0x1000000 is 0x7F000000, the
  // first SMRAM byte, so that buffer only touches the range, and one byte more overlaps it.
  const struct {
    UINTN start;
    UINTN size;
    bool overlaps;
  } cases[] = {
      {0x7E000000, 0x1000000, false},  // ends where SMRAM begins
      {0x7E000000, 0x1000001, true},
      {0x7FFFFFFF, 1, true},           // the last byte
      {0x80000000, 0x1000, false},     // starts where SMRAM ends
      {0x7F800000, 0x10, true},        // inside
      {0x70000000, 0x20000000, true},  // around it
      {0x7F000000, 0, false},          // nothing to write
      {0xFFFFFFFFFFFFE000, 0x1000, false},
      {0xFFFFFFFFFFFFE000, 0x1001, true},
      {0xFFFFFFFFFFFFFFF0, 0x10, true},
      {top - 0xF, 0x20, true},  // the buffer itself wraps
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << " + " << c.size);
    EXPECT_EQ(OverlapsSmram(ranges, c.start, c.size), c.overlaps ? TRUE : FALSE);
  }
  ranges.Count = SMRAM_RANGE_LIMIT + 100;  // never read past the array, whatever Count says
  // The entries after the first two are still zero from the reset above, so a scan of the whole
  // array finds nothing at 0x1000. A read beyond it could find anything.
  EXPECT_FALSE(OverlapsSmram(ranges, 0x1000, 0x1000));
}

// The claimed length is passed apart from the text, so a test can make the header disagree with
// the bytes that really follow it.
std::vector<UINT8> Message(UINT32 signature, const std::string &text, UINT32 claimed,
                           size_t extra = 0) {
  const SMM_PLAN_MESSAGE_HEADER header = {signature, SMM_PLAN_NO_REPLY, claimed, 0};
  std::vector<UINT8> message(sizeof(header) + text.size() + extra);
  std::memcpy(message.data(), &header, sizeof(header));
  std::memcpy(message.data() + sizeof(header), text.data(), text.size());
  return message;
}

TEST(SmiHandlerRequest, OnlyASignedLineInsideTheMessageRunsAndHangIsRefused) {
  const UINT32 sig = SMM_PLAN_SIGNATURE;
  const std::string read = "execute 0x4 0x50 0x0 0x0 0x1 0x1 - protocol";
  // One space more than a line may hold. The message does contain all of it, so the line limit
  // alone refuses it; parsed as a line, it would be blank and give Nothing.
  const std::string big(PLAN_MAX_LINE + 1, ' ');
  // The lengths written as numbers are the character counts of their texts, such as 21 for
  // "execute ReadByte 0x50", and must change with them. The claim 0xFFFFFFFF would wrap to a small
  // number if the header size were added to it in 32 bits, so it has to be refused without such a
  // sum.
  const struct {
    const char *what;
    std::vector<UINT8> message;
    PlanRequest result;
    const char *reason;  // a part of it
  } cases[] = {
      {"a byte read", Message(sig, read, UINT32(read.size())), PlanRequest::Run, nullptr},
      {"a comment", Message(sig, "# nothing", 9), PlanRequest::Nothing, nullptr},
      {"no text", Message(sig, "", 0), PlanRequest::Nothing, nullptr},
      {"no signature", Message(0, read, UINT32(read.size())), PlanRequest::Refused,
       "no plan signature"},
      {"length one past", Message(sig, read, UINT32(read.size() + 1)), PlanRequest::Refused,
       "runs past the message"},
      {"length far past", Message(sig, "notify protocol", 0xFFFFFFFF), PlanRequest::Refused,
       "runs past the message"},
      {"longer than a line", Message(sig, big, UINT32(big.size())), PlanRequest::Refused,
       "runs past the message"},
      {"a bad line", Message(sig, "execute ReadByte 0x50", 21), PlanRequest::Refused, "OP must be"},
      {"hang", Message(sig, "hang", 4), PlanRequest::Refused, "hang is refused in SMM"},
      {"hang after a comment", Message(sig, "hang # wait", 11), PlanRequest::Refused,
       "hang is refused in SMM"},
      {"one soak call", Message(sig, "soak 0x7 0x5 0x1 controller", 27), PlanRequest::Run, nullptr},
      {"soak calls by the thousand", Message(sig, "soak 0x7 0x5 0x3e8 calls", 24),
       PlanRequest::Refused, "runs one call"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    static PLAN_LINE line;
    // Reset for each row, so the null check below proves that this very call gave a reason and not
    // an earlier one.
    const CHAR8 *reason = nullptr;
    // The size passed is that of the whole message, header included. It is the bound the claimed
    // length is held against.
    ASSERT_EQ(ReadPlanRequest(c.message.data(), c.message.size(), line, reason), c.result);
    if (c.reason != nullptr) {
      ASSERT_NE(reason, nullptr);
      EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
    }
  }
}

}  // namespace
