// A check site's word: every listed file and text comes back out of it, and the report it
// makes is the one the file, line and text passed as they are would make, byte for byte.
#include <functional>
#include <string>
#include <vector>

#include "CheckSites.h"
#include "DebugLib.h"
#include "Library/PeiDxeDebugLibReportStatusCode/DebugRecords.h"
#include "tests/Support/DiagnosticsTest.h"

namespace kbolt::diagnostics_test {
namespace {

static_assert(CheckSiteWord("Platform/HobLib.cpp", 25, "mHobList != ((void *) 0)") !=
              CHECK_SITE_UNLISTED);
// A file or a text that is not listed leaves the site to pass them as they are.
static_assert(CheckSiteWord("tests/Site.cpp", 25, "mHobList != ((void *) 0)") ==
              CHECK_SITE_UNLISTED);
static_assert(CheckSiteWord("Platform/HobLib.cpp", 25, "mHobList == ((void *) 0)") ==
              CHECK_SITE_UNLISTED);
// A pointer check's text is listed by the pointer's name, the word saying the tail follows.
static_assert((CheckSiteWord("Platform/HobLib.cpp", 25, "mHobList != ((void *) 0)") &
               CHECK_SITE_NOT_NULL) != 0);
static_assert((CheckSiteWord("Platform/HobLib.cpp", 25, "!EFI_ERROR (Status)") &
               CHECK_SITE_NOT_NULL) == 0);
static_assert(CheckSiteWord("Platform/HobLib.cpp", 25, "") == CHECK_SITE_UNLISTED);

std::vector<std::string> Entries(const CHAR8 *List) {
  std::vector<std::string> Found;
  for (; *List != '\0'; List += Found.back().size() + 1) {
    Found.emplace_back(List);
  }
  return Found;
}

UINT32 Word(size_t File, size_t Text, UINT32 Line, bool NotNull = false) {
  return static_cast<UINT32>(File | Text << CHECK_SITE_TEXT_SHIFT |
                             (NotNull ? CHECK_SITE_NOT_NULL : 0) | Line << CHECK_SITE_LINE_SHIFT);
}

std::vector<UINT8> RecordOf(TestFirmware &Firmware, const std::function<void()> &Report) {
  Firmware.Reports.clear();
  Report();
  EXPECT_EQ(Firmware.Reports.size(), 1u);
  return Firmware.Reports.empty() ? std::vector<UINT8>{} : Firmware.Reports[0].Record;
}

TEST_F(DiagnosticsTest, EveryListedFileAndTextComesBackByteForByte) {
  const auto Files = Entries(CHECK_SITE_FILES);
  const auto Texts = Entries(CHECK_SITE_TEXTS);
  ASSERT_FALSE(Files.empty());
  ASSERT_FALSE(Texts.empty());
  // The lowest and highest lines the word holds, and one between.
  const UINT32 Lines[] = {1, 321, (1u << (32 - CHECK_SITE_LINE_SHIFT)) - 1};
  for (size_t File = 0; File < Files.size(); File++) {
    for (size_t Text = 0; Text < Texts.size(); Text++) {
      for (const bool NotNull : {false, true}) {
        const UINT32 Line = Lines[(File + Text) % 3];
        const std::string Expression = Texts[Text] + (NotNull ? CHECK_SITE_NOT_NULL_TAIL : "");
        SCOPED_TRACE(Files[File] + ":" + std::to_string(Line) + " " + Expression);
        const auto Packed =
            RecordOf(*Firmware, [&] { DebugAssertSite(Word(File, Text, Line, NotNull)); });
        const auto Plain = RecordOf(
            *Firmware, [&] { DebugAssert(Files[File].c_str(), Line, Expression.c_str()); });
        EXPECT_EQ(Packed, Plain);
      }
    }
  }
}

TEST_F(DiagnosticsTest, ATailIsCutAsPartOfItsText) {
  // File names from 120 to 160 characters move the cut through the name, the tail and the
  // end of the record; each record equals the one of the whole text passed at once.
  for (size_t Length = 120; Length <= 160; Length++) {
    SCOPED_TRACE(Length);
    const std::string File(Length, 'f');
    const auto Packed =
        RecordOf(*Firmware, [&] { ReportCheckAssertion(File.c_str(), 7, "Pointer", TRUE); });
    const auto Plain = RecordOf(*Firmware, [&] {
      ReportAssertion(File.c_str(), 7, (std::string("Pointer") + CHECK_SITE_NOT_NULL_TAIL).c_str());
    });
    EXPECT_EQ(Packed, Plain);
  }
}

TEST_F(DiagnosticsTest, AWordFromTheMacrosNamesItsSite) {
  constexpr UINT32 Site =
      CheckSiteWord("Smbus/Smm/ServiceTableSteps.cpp", 4321, "gST != ((void *) 0)");
  DebugAssertSite(Site);

  ASSERT_EQ(Firmware->Reports.size(), 1u);
  EXPECT_EQ(Firmware->Reports[0].File, "Smbus/Smm/ServiceTableSteps.cpp");
  EXPECT_EQ(Firmware->Reports[0].Line, 4321u);
  EXPECT_EQ(Firmware->Reports[0].Expression, "gST != ((void *) 0)");
}

TEST_F(DiagnosticsTest, APlacePastAListsEndIsAnEmptyText) {
  const size_t Files = Entries(CHECK_SITE_FILES).size();
  const size_t Texts = Entries(CHECK_SITE_TEXTS).size();
  DebugAssertSite(Word((1u << CHECK_SITE_FILE_BITS) - 1, Texts, 9));
  DebugAssertSite(Word(Files, (1u << CHECK_SITE_TEXT_BITS) - 1, 9));

  const auto Assertions = Firmware->Assertions();
  ASSERT_EQ(Assertions.size(), 2u);
  EXPECT_EQ(Assertions[0].File, "");
  EXPECT_EQ(Assertions[0].Expression, "");
  EXPECT_EQ(Assertions[1].File, "");
  EXPECT_EQ(Assertions[1].Expression, "");
}

TEST_F(DiagnosticsTest, AFailedStatusCheckAtASiteReportsTheMessageThenTheAssertion) {
  constexpr UINT32 Site = CheckSiteWord("Platform/HobLib.cpp", 24, "!EFI_ERROR (Status)");
  DebugStatusAssertSite(Site, EFI_NOT_FOUND);
  const auto Packed = Firmware->Reports;
  Firmware->Reports.clear();
  PrintDebugMessage(DEBUG_ERROR, DEBUG_STATUS_CHECK_FORMAT, EFI_NOT_FOUND);
  DebugAssert("Platform/HobLib.cpp", 24, "!EFI_ERROR (Status)");
  const auto Plain = Firmware->Reports;

  ASSERT_EQ(Packed.size(), 2u);
  ASSERT_EQ(Plain.size(), 2u);
  EXPECT_TRUE(Packed[0].IsMessage);
  EXPECT_EQ(Packed[0].Message, "\nASSERT_EFI_ERROR (Status = EFI_NOT_FOUND)\n");
  EXPECT_EQ(Packed[0].Message, Plain[0].Message);
  EXPECT_EQ(Packed[0].Level, Plain[0].Level);
  // The message record holds addresses of the arguments, which differ; its level and
  // format do not.
  EXPECT_EQ(Packed[0].Format, Plain[0].Format);
  EXPECT_EQ(Packed[1].Record, Plain[1].Record);
}

}  // namespace
}  // namespace kbolt::diagnostics_test
