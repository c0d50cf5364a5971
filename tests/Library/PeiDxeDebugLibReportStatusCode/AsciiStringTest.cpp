// String length: counted to the end however long, with over-long strings reported.
#include <string>

#include "KestrelBoltSettings.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

struct LengthCase {
  size_t Length;
  // Number of assertions expected while counting; the returned length is right in every case,
  // however many there are.
  size_t Assertions;
};

class AsciiStringLimit : public DiagnosticsTest,
                         public ::testing::WithParamInterface<LengthCase> {};

TEST_P(AsciiStringLimit, CountsToTheEndAndReportsEachByteBeyondTheLimit) {
  const std::string Text(GetParam().Length, 'k');

  EXPECT_EQ(AsciiStringLength(Text.c_str()), GetParam().Length);

  const auto Assertions = Firmware->Assertions();
  ASSERT_EQ(Assertions.size(), GetParam().Assertions);
  // The text is the one ASSERT_UNREACHABLE reports, so each surplus byte shows up as an
  // unreachable-code assertion rather than as a length comparison.
  for (const CapturedReport &Report : Assertions) {
    EXPECT_EQ(Report.Expression, "((BOOLEAN)(0==1))");
  }
}

// The first report comes at the limit plus 2, since the limit plus 1 still passes. Beyond that, a
// string of length n gives n - MAX_ASCII_STRING_LENGTH - 1 reports.
INSTANTIATE_TEST_SUITE_P(MaxLength, AsciiStringLimit,
                         ::testing::Values(LengthCase{MAX_ASCII_STRING_LENGTH, 0},
                                           LengthCase{MAX_ASCII_STRING_LENGTH + 1, 0},
                                           LengthCase{MAX_ASCII_STRING_LENGTH + 2, 1},
                                           LengthCase{MAX_ASCII_STRING_LENGTH + 3, 2}));

TEST_F(DiagnosticsTest, StringSizeCountsTheTerminator) {
  EXPECT_EQ(AsciiStringLength(""), 0u);
  EXPECT_EQ(AsciiStringSize(""), 1u);
  // Eleven characters and the terminator.
  EXPECT_EQ(AsciiStringSize("KestrelBolt"), 12u);
  EXPECT_TRUE(Firmware->Reports.empty());
}

// A null pointer gives one assertion and length 0, so callers can carry on as with an empty
// string.
TEST_F(DiagnosticsTest, AbsentStringIsReportedAndCountsAsEmpty) {
  EXPECT_EQ(AsciiStringLength(nullptr), 0u);

  const auto Assertions = Firmware->Assertions();
  ASSERT_EQ(Assertions.size(), 1u);
  EXPECT_EQ(Assertions[0].Expression, "String != ((void *) 0)");
}

}  // namespace
}  // namespace kbolt::diagnostics_test
