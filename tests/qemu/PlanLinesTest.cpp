// The rigs' plan reader: lines handed out whole however the file's reads cut them, a plan
// many times its buffer read through it, and the line that is too long or the read that
// fails stopped at with the line's number.
#include "qemu/PlanLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file whose reads hand back at most Piece bytes each; FailAt makes the read that would
// start at or past that offset fail.
struct FakeFile {
  std::string Text;
  size_t Piece = 1;
  size_t Offset = 0;
  size_t FailAt = std::string::npos;
};

EFI_STATUS ReadFake(VOID *Context, UINT8 *Buffer, UINTN *Size) {
  FakeFile &File = *static_cast<FakeFile *>(Context);
  if (File.Offset >= File.FailAt) {
    return EFI_DEVICE_ERROR;
  }
  size_t Got = std::min({static_cast<size_t>(*Size), File.Piece, File.Text.size() - File.Offset});
  std::copy_n(File.Text.data() + File.Offset, Got, Buffer);
  File.Offset += Got;
  *Size = Got;
  return EFI_SUCCESS;
}

// Every line the reader hands out, then how it stopped.
std::vector<std::string> ReadAll(PlanLines &Lines, PlanLinesNext &Stop) {
  std::vector<std::string> Out;
  const CHAR8 *Line = nullptr;
  UINTN Length = 0;
  while ((Stop = Lines.Next(Line, Length)) == PlanLinesNext::Line) {
    Out.emplace_back(Line, Length);
  }
  return Out;
}

TEST(PlanLines, LinesAreWholeWhereverTheReadsCutThem) {
  const struct {
    const char *Text;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"a\n\nbb\nccc", {"a", "", "bb", "ccc"}},
      {"a\n\nbb\nccc\n", {"a", "", "bb", "ccc"}},
      {"", {}},
      {"\n", {""}},
      {"notify protocol", {"notify protocol"}},
  };
  for (const auto &Case : Cases) {
    for (size_t Piece : {1, 2, 3, 7, 4096, 1 << 20}) {
      FakeFile File{Case.Text, Piece};
      PlanLines Lines(ReadFake, &File);
      PlanLinesNext Stop;
      EXPECT_EQ(ReadAll(Lines, Stop), Case.Lines) << Case.Text << " in pieces of " << Piece;
      EXPECT_EQ(Stop, PlanLinesNext::End);
      EXPECT_EQ(Lines.Number(), Case.Lines.size());
      const CHAR8 *Line = nullptr;
      UINTN Length = 0;
      EXPECT_EQ(Lines.Next(Line, Length), PlanLinesNext::End) << "the end stays the end";
    }
  }
}

TEST(PlanLines, APlanManyTimesTheBufferIsReadThroughItInOrderAndAgainAfterRestart) {
  FakeFile File;
  std::vector<std::string> Expected;
  for (int Index = 0; Index < 200000; Index++) {
    Expected.push_back(std::to_string(Index) + std::string(Index % 97, 'x'));
    File.Text += Expected.back() + "\n";
  }
  ASSERT_GT(File.Text.size(), 50 * PlanLines::BUFFER_SIZE);
  File.Piece = 40000;  // reads that end inside lines
  auto Lines = std::make_unique<PlanLines>(ReadFake, &File);
  PlanLinesNext Stop;
  EXPECT_EQ(ReadAll(*Lines, Stop), Expected);
  EXPECT_EQ(Stop, PlanLinesNext::End);
  File.Offset = 0;
  Lines->Restart();
  const CHAR8 *Line = nullptr;
  UINTN Length = 0;
  ASSERT_EQ(Lines->Next(Line, Length), PlanLinesNext::Line);
  EXPECT_EQ(std::string(Line, Length), Expected[0]);
  EXPECT_EQ(Lines->Number(), 1u);
}

TEST(PlanLines, ALineLongerThanTheLimitStopsTheReaderAtItsNumber) {
  const std::string Longest(PLAN_MAX_LINE, 'e');
  const std::string TooLong(PLAN_MAX_LINE + 1, 'e');
  const struct {
    std::string Text;
    PlanLinesNext Stop;
    UINTN Number;
  } Cases[] = {
      {"a\n" + Longest + "\nb\n", PlanLinesNext::End, 3},
      {"a\n" + TooLong + "\nb\n", PlanLinesNext::TooLong, 2},
      {"a\n" + TooLong, PlanLinesNext::TooLong, 2},  // the last line, without its newline
      {"a\n" + std::string(3 * PlanLines::BUFFER_SIZE, 'e'), PlanLinesNext::TooLong, 2},
  };
  for (const auto &Case : Cases) {
    for (size_t Piece : {1, 1000, 1 << 20}) {
      FakeFile File{Case.Text, Piece};
      auto Lines = std::make_unique<PlanLines>(ReadFake, &File);
      PlanLinesNext Stop;
      ReadAll(*Lines, Stop);
      EXPECT_EQ(Stop, Case.Stop) << Case.Text.size() << " bytes in pieces of " << Piece;
      EXPECT_EQ(Lines->Number(), Case.Number);
    }
  }
}

TEST(PlanLines, AFailedReadStopsTheReaderWithItsStatus) {
  FakeFile File{"a\nbb\nccc\n", 3, 0, 3};  // the second read fails, inside "bb"
  PlanLines Lines(ReadFake, &File);
  PlanLinesNext Stop;
  EXPECT_EQ(ReadAll(Lines, Stop), std::vector<std::string>{"a"});
  EXPECT_EQ(Stop, PlanLinesNext::ReadError);
  EXPECT_EQ(Lines.Status(), EFI_DEVICE_ERROR);
  EXPECT_EQ(Lines.Number(), 2u);
}

}  // namespace
