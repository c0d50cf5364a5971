// The assertion record: its head, its prefix and how it is cut to its size limit.
#include <cstring>
#include <string>
#include <vector>

#include "DebugLib.h"
#include "Guid/StatusCodeDataType.h"
#include "KestrelBoltSettings.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

// A file name of the given length whose characters differ from place to place, so a cut
// in the wrong place shows.
std::string FileNameOfLength(size_t Length) {
  std::string Name;
  for (size_t Index = 0; Index < Length; Index++) {
    Name += static_cast<char>('a' + Index % 26);
  }
  return Name;
}

// Builds the expected bytes independently of the library: a 40-byte head that is zero except for
// the line at offset 20, then the optional prefix, the file and the expression.
std::vector<UINT8> ExpectedRecord(UINT32 Line, bool Prefix, const std::string &File,
                                  const std::string &Expression) {
  std::vector<UINT8> Record(40, 0);
  std::memcpy(Record.data() + 20, &Line, sizeof(Line));
  auto Append = [&](const std::string &Text, bool Terminate) {
    Record.insert(Record.end(), Text.begin(), Text.end());
    if (Terminate) {
      Record.push_back(0);
    }
  };
  if (Prefix) {
    // No terminator here: the prefix and the file name form one string in the record.
    Append("[KestrelBolt] ", false);
  }
  Append(File, true);
  Append(Expression, true);
  return Record;
}

struct FitCase {
  size_t FileLength;
  size_t RecordSize;
  // The prefix is kept whole or dropped whole, never cut.
  bool Prefix;
  // At most 158 characters: 200 bytes less the 40-byte head and the two terminators.
  size_t FileKept;
  const char *ExpressionKept;
};

class AssertionRecordFit : public DiagnosticsTest, public ::testing::WithParamInterface<FitCase> {};

// An uncut record takes 40 + 14 + file + 1 + 20 bytes, so a 125-character name fills the 200
// exactly. At 126 the prefix goes, leaving 187. From 140 on the expression loses its end: a
// 150-character name uses 191 bytes and leaves 9, which is "!EFI_ERR" and its terminator. Only
// past 158 is the name itself cut.
TEST_P(AssertionRecordFit, IsCutByteForByte) {
  const FitCase &Case = GetParam();
  const std::string File = FileNameOfLength(Case.FileLength);
  DebugAssert(File.c_str(), 1234, "!EFI_ERROR (Status)");

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  const CapturedReport &Report = Firmware->Reports[0];
  const std::vector<UINT8> Expected =
      ExpectedRecord(1234, Case.Prefix, File.substr(0, Case.FileKept), Case.ExpressionKept);
  // Checks the case table against itself, so a wrong size in a row is told apart from a wrong
  // record.
  EXPECT_EQ(Expected.size(), Case.RecordSize);
  EXPECT_LE(Report.Data().size(), ASSERT_RECORD_LIMIT);
  EXPECT_EQ(Report.Data(), Expected);
}

// P = 14 for "[KestrelBolt] ", D = 20 for "!EFI_ERROR (Status)".
INSTANTIATE_TEST_SUITE_P(SizeLimit, AssertionRecordFit,
                         ::testing::Values(FitCase{100, 175, true, 100, "!EFI_ERROR (Status)"},
                                           FitCase{125, 200, true, 125, "!EFI_ERROR (Status)"},
                                           FitCase{126, 187, false, 126, "!EFI_ERROR (Status)"},
                                           FitCase{139, 200, false, 139, "!EFI_ERROR (Status)"},
                                           FitCase{140, 200, false, 140, "!EFI_ERROR (Status"},
                                           FitCase{150, 200, false, 150, "!EFI_ERR"},
                                           FitCase{158, 200, false, 158, ""},
                                           FitCase{159, 200, false, 158, ""},
                                           FitCase{160, 200, false, 158, ""},
                                           FitCase{400, 200, false, 158, ""}),
                         [](const ::testing::TestParamInfo<FitCase> &Info) {
                           return "File" + std::to_string(Info.param.FileLength);
                         });

TEST_F(DiagnosticsTest, AssertionReportCarriesItsCodesAndKeepsTheLowLineBits) {
  // The line needs more than 32 bits on purpose: the record's field holds 32, so 0x100000007 must
  // arrive as 7.
  DebugAssert("File.c", static_cast<UINTN>(0x100000007ULL), "Buffer != ((void *) 0)");

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  const CapturedReport &Report = Firmware->Reports[0];
  EXPECT_EQ(Report.Type, 0x90000002u);
  EXPECT_EQ(Report.Value, 0x03050007u);
  EXPECT_EQ(Report.Instance, 0u);
  EXPECT_TRUE(std::memcmp(&Report.CallerId, &MODULE_FILE_GUID, sizeof(EFI_GUID)) == 0);
  EFI_STATUS_CODE_DATA Header;
  // Copied out instead of cast, because the record is a byte vector and the header type may need
  // stricter alignment.
  std::memcpy(&Header, Report.Record.data(), sizeof(Header));
  EXPECT_TRUE(std::memcmp(&Header.Type, &gEfiStatusCodeSpecificDataGuid, sizeof(EFI_GUID)) == 0);
  EXPECT_EQ(Report.Data(), ExpectedRecord(7, true, "File.c", "Buffer != ((void *) 0)"));
  EXPECT_EQ(Report.Line, 7u);
}

TEST_F(DiagnosticsTest, AbsentTextsAreReportedAndShownEmpty) {
  ReportAssertion(nullptr, 5, nullptr);

  // Each absent string is caught by the length check, then the record shows it as empty.
  const auto Assertions = Firmware->Assertions();
  ASSERT_EQ(Assertions.size(), 3u);
  EXPECT_EQ(Assertions[0].Expression, "String != ((void *) 0)");
  EXPECT_EQ(Assertions[1].Expression, "String != ((void *) 0)");
  // Even with both texts absent the prefix and the two terminators remain: 40 + 14 + 1 + 1 = 56
  // bytes.
  EXPECT_EQ(Assertions[2].Data(), ExpectedRecord(5, true, "", ""));
}

}  // namespace
}  // namespace kbolt::diagnostics_test
