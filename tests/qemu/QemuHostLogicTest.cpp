// The QEMU test host's own logic, run on the host: what it reads from a plan, how it
// decodes the driver's records, and the event lines it prints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Guid/StatusCodeDataType.h"
#include "TextFormat/EventLines.h"
#include "qemu/ControllerState.h"
#include "qemu/Plan.h"
#include "qemu/StatusCodeRecords.h"

namespace {

// An empty bad_token stands for a line that ran out before a field it needs, as "notify" does.
// Rows that are not errors carry null, which is never compared.
struct PlanCase {
  const char *line;
  PlanParse result;
  const char *bad_token;  // for errors
};

TEST(QemuPlan, LinesParseOrNameTheBadToken) {
  // A number needs its 0x prefix, so a bare 4 is refused. The other refusals include a PEC above
  // one byte (0x100), a buffer size of 0x401, two data bytes for a buffer of one (aabb), data for
  // a null buffer (aa) and an odd digit count (abc). In a soak line the third field may not be
  // zero, and it is also the token blamed when adding it to the second would wrap:
  // 0xffffffffffffffff + 0x1 gives 0.
  const PlanCase cases[] = {
      {"execute 0x4 0x50 0x10 0x0 0x1 0x20 - protocol", PlanParse::Action, nullptr},
      {"  # only a comment", PlanParse::Blank, nullptr},
      {"", PlanParse::Blank, nullptr},
      {"execute 0x1 0x30 0x0 0x0 null null - null # trailing", PlanParse::Action, nullptr},
      {"arp-device other", PlanParse::Action, nullptr},
      {"hang", PlanParse::Action, nullptr},
      {"controller", PlanParse::Action, nullptr},
      {"controller now", PlanParse::Error, "now"},
      {"execute 4 0x50 0x10 0x0 0x1 0x20 - protocol", PlanParse::Error, "4"},
      {"execute 0x100000000 0x50 0x0 0x0 0x1 0x20 - protocol", PlanParse::Error, "0x100000000"},
      {"execute 0x4 0x50 0x10 0x100 0x1 0x20 - protocol", PlanParse::Error, "0x100"},
      {"execute 0x4 0x50 0x10 0x0 0x1 0x401 - protocol", PlanParse::Error, "0x401"},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x1 aabb protocol", PlanParse::Error, "aabb"},
      {"execute 0x5 0x50 0x10 0x0 0x1 null aa protocol", PlanParse::Error, "aa"},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x20 abc protocol", PlanParse::Error, "abc"},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x20 zz protocol", PlanParse::Error, "zz"},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x20 - self", PlanParse::Error, "self"},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x20 -", PlanParse::Error, ""},
      {"execute 0x5 0x50 0x10 0x0 0x1 0x20 - null extra", PlanParse::Error, "extra"},
      {"notify", PlanParse::Error, ""},
      {"boot", PlanParse::Error, "boot"},
      {"soak 0x7 0x0 0x7d2 controller", PlanParse::Action, nullptr},
      {"soak 0x7 0x10 0x1 calls", PlanParse::Action, nullptr},
      {"soak 7 0x0 0x1 calls", PlanParse::Error, "7"},
      {"soak 0x7 0x0 0x0 calls", PlanParse::Error, "0x0"},
      {"soak 0x7 0xffffffffffffffff 0x1 calls", PlanParse::Error, "0x1"},
      {"soak 0x7 0x0 0x1 reads", PlanParse::Error, "reads"},
      {"soak 0x7 0x0 0x1", PlanParse::Error, ""},
  };
  for (const PlanCase &c : cases) {
    SCOPED_TRACE(c.line);
    // Static, so each row is parsed over what the row before left behind. The first blank row
    // follows an execute line, so its Kind check passes only if the parser resets the line even
    // when there is nothing to run.
    static PLAN_LINE line;
    PLAN_ERROR error;
    ASSERT_EQ(ParsePlanLine(c.line, std::strlen(c.line), line, error), c.result);
    if (c.result == PlanParse::Error) {
      // The token is a pointer with a length and need not end in a zero byte, so both are used. A
      // length of 0 gives the empty string of the rows that end early.
      EXPECT_EQ(std::string(error.Token, error.TokenLength), c.bad_token);
      EXPECT_NE(error.Reason, nullptr);
    }
    if (c.result == PlanParse::Blank) {
      EXPECT_EQ(line.Kind, PlanKind::Controller) << "a blank line must not read as hang";
    }
  }
}

TEST(QemuPlan, ExecuteKeepsEveryFieldAsWritten) {
  static PLAN_LINE line;
  PLAN_ERROR error;
  // The order is operation, address, command, PEC, length, buffer size, data, then which This to
  // pass. PEC 2 is no plain yes or no, and the length 0x101 is larger than the buffer of 3, yet
  // the parser keeps both and corrects neither.
  const char *text = "execute 0xffffffff 0xfffffffffffffff0 0x110 0x2 0x101 0x3 0a0B other";
  ASSERT_EQ(ParsePlanLine(text, std::strlen(text), line, error), PlanParse::Action);
  EXPECT_EQ(line.Kind, PlanKind::Execute);
  EXPECT_EQ(line.This, PlanThis::Other);
  EXPECT_EQ(line.Execute.Operation, 0xffffffffu);
  EXPECT_EQ(line.Execute.Address, 0xfffffffffffffff0ull);
  EXPECT_EQ(line.Execute.Command, 0x110u);
  EXPECT_EQ(line.Execute.Pec, 2);
  EXPECT_TRUE(line.Execute.HasLength);
  EXPECT_EQ(line.Execute.Length, 0x101u);
  EXPECT_TRUE(line.Execute.HasBuffer);
  // Size is what the plan says the buffer holds, DataLength what it spells out: 0a0B is two bytes
  // for a buffer of three. The count is asserted before Data is indexed.
  EXPECT_EQ(line.Execute.Size, 3u);
  ASSERT_EQ(line.Execute.DataLength, 2u);
  EXPECT_EQ(line.Execute.Data[0], 0x0a);
  EXPECT_EQ(line.Execute.Data[1], 0x0b);

  // A second line starts from nothing: no data or length left over from the first.
  const char *quick = "execute 0x0 0x50 0x0 0x0 null null - protocol";
  ASSERT_EQ(ParsePlanLine(quick, std::strlen(quick), line, error), PlanParse::Action);
  // "null" in the length and size fields means no length and no buffer at all, which differs from
  // a length or size of 0x0.
  EXPECT_FALSE(line.Execute.HasLength);
  EXPECT_FALSE(line.Execute.HasBuffer);
  EXPECT_EQ(line.Execute.DataLength, 0u);
  EXPECT_EQ(line.Execute.Size, 0u);
}

// A status code data header followed by the record bytes, as the listener receives it.
std::vector<UINT8> Report(const EFI_GUID &type, const std::vector<UINT8> &record) {
  std::vector<UINT8> bytes(sizeof(EFI_STATUS_CODE_DATA) + record.size());
  // The second size counts the record alone, without the header. Both are 16 bits wide, so a
  // record must stay below 64 KiB or the cast would cut its size.
  EFI_STATUS_CODE_DATA header{static_cast<UINT16>(sizeof(EFI_STATUS_CODE_DATA)),
                              static_cast<UINT16>(record.size()), type};
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, record.data(), record.size());
  return bytes;
}

// Builds the fixed head with the line number in it and puts the text straight behind. The text is
// the file name and the expression, and no terminator is added: the caller writes each zero byte,
// which lets a test leave one out to make a cut record.
std::vector<UINT8> AssertRecord(UINT32 line, const std::string &text) {
  // Sized once and filled in place, as Report does: GCC 12 takes an insert at the end of
  // the short vector for a read past an empty one (-Wstringop-overread).
  std::vector<UINT8> record(DEBUG_ASSERT_HEAD_SIZE + text.size(), 0);
  std::memcpy(record.data() + DEBUG_ASSERT_LINE_OFFSET, &line, sizeof line);
  std::memcpy(record.data() + DEBUG_ASSERT_HEAD_SIZE, text.data(), text.size());
  return record;
}

// Runs one report through the decoder, checks the kind it returns and hands back the printed text,
// which is empty for a report that prints nothing. The kind is checked with EXPECT, so the caller
// still gets to compare the text.
std::string Event(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value,
                  const std::vector<UINT8> &report, StatusCodeKind expected_kind) {
  CHAR8 storage[2048];
  TextBuffer out(storage, sizeof storage);
  const auto *data = reinterpret_cast<const EFI_STATUS_CODE_DATA *>(report.data());
  EXPECT_EQ(BuildStatusCodeEvent(out, type, value, data), expected_kind);
  return std::string(out.Data(), out.Length());
}

TEST(QemuStatusCodeRecords, AssertionsLoseThePrefixAndStayInsideTheRecord) {
  using namespace std::string_literals;
  const struct {
    // A std::string with the s suffix keeps the zero bytes inside the literal and leaves out the
    // implicit one at its end. A record therefore ends in a terminator only where the literal
    // spells it.
    std::string text;
    const char *expected;
  } cases[] = {
      {"[KestrelBolt] a/b.cpp\0x != 0\0"s,
       R"({"event":"assert","file":"a/b.cpp","line":77,"expression":"x != 0"})"},
      {"a/b.cpp\0x\0"s, R"({"event":"assert","file":"a/b.cpp","line":77,"expression":"x"})"},
      // Only the driver's own prefix is one: another bracket belongs to the file name.
      {"[Other] a.c\0x\0"s,
       R"({"event":"assert","file":"[Other] a.c","line":77,"expression":"x"})"},
      // Cut records: no terminator before the end of the data ends the strings there.
      {"[KestrelBolt] a/b.cpp\0!EFI_ERR"s,
       R"({"event":"assert","file":"a/b.cpp","line":77,"expression":"!EFI_ERR"})"},
      {"file-without-end"s,
       R"({"event":"assert","file":"file-without-end","line":77,"expression":""})"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Event(0x90000002, 0x03050007,
                    Report(gEfiStatusCodeSpecificDataGuid, AssertRecord(77, c.text)),
                    StatusCodeKind::Assert),
              c.expected);
  }
}

TEST(QemuStatusCodeRecords, DebugMessagesAreFormattedDuringTheReport) {
  // The record holds only the addresses of these slots and of the format, not copies. Both must
  // stay alive until Event returns, which is why a message has to be formatted while the report is
  // being made.
  UINT64 slots[] = {0x8000000000000003ULL};
  DEBUG_MESSAGE_RECORD record{};
  record.ErrorLevel = 0x80000000;
  record.Format = "st=%r\n";
  UINT64 *slot_address = slots;
  // What goes into the marker is the address of the slots, copied as bytes, and not the slots
  // themselves. The formatter follows it to the first slot, where %r turns 0x8000000000000003 into
  // EFI_UNSUPPORTED.
  std::memcpy(&record.VaListMarker, &slot_address, sizeof slot_address);
  std::vector<UINT8> bytes(sizeof record);
  std::memcpy(bytes.data(), &record, sizeof record);
  EXPECT_EQ(Event(EFI_DEBUG_CODE, 0x03050000, Report(gDebugMessageDataGuid, bytes),
                  StatusCodeKind::Debug),
            R"({"event":"debug","level":2147483648,"message":"st=EFI_UNSUPPORTED\n"})");
}

TEST(QemuStatusCodeRecords, OtherReportsPrintNothing) {
  // The explicit length 4 keeps both zero bytes, so this is a complete assertion record. The
  // reports that reuse it are turned down for their type, value or data GUID and not for their
  // contents.
  const std::vector<UINT8> assert_record = AssertRecord(1, std::string("f\0e\0", 4));
  // A progress code, a debug code of another data type, an error code that is no
  // assertion, and a record too short for its kind.
  EXPECT_EQ(Event(EFI_PROGRESS_CODE, 0x03050007,
                  Report(gEfiStatusCodeSpecificDataGuid, assert_record), StatusCodeKind::Other),
            "");
  EXPECT_EQ(Event(EFI_DEBUG_CODE, 0x03050000, Report(gEfiStatusCodeSpecificDataGuid, assert_record),
                  StatusCodeKind::Other),
            "");
  EXPECT_EQ(Event(EFI_ERROR_CODE, 0x03050001, Report(gEfiStatusCodeSpecificDataGuid, assert_record),
                  StatusCodeKind::Other),
            "");
  EXPECT_EQ(Event(EFI_DEBUG_CODE, 0x03050000, Report(gDebugMessageDataGuid, std::vector<UINT8>(31)),
                  StatusCodeKind::Other),
            "");
  CHAR8 storage[64];
  TextBuffer out(storage, sizeof storage);
  // Type and value are those of an assertion here, so only the null data makes it Other. The
  // decoder must test the pointer before it reads the header.
  EXPECT_EQ(BuildStatusCodeEvent(out, EFI_ERROR_CODE, 0x03050007, nullptr), StatusCodeKind::Other);
}

TEST(QemuEventLines, ExecuteEventFieldsAndEscapes) {
  CHAR8 storage[256];
  TextBuffer out(storage, sizeof storage);
  // Operation 12 has no name, so its number is printed as a string. PEC 2 is printed as given, and
  // without host fields there is no length_in.
  BuildExecuteEvent(out, {12, 0xD0, 0x110, 2, 0x8000000000000002ULL, nullptr, nullptr, 0}, nullptr);
  EXPECT_STREQ(out.Data(), R"({"event":"execute","op":"12","address":208,"command":272,"pec":2,)"
                           R"("status":"EFI_INVALID_PARAMETER","length":null,"buffer":null})");

  TextBuffer text(storage, sizeof storage);
  text.JsonString("a\"b\\c\n\x01\x7f\xff");
  EXPECT_STREQ(text.Data(), R"("a\"b\\c\n\u0001\u007f\u00ff")");
}

TEST(QemuEventLines, ControllerEventNamesEachRegisterAndNoneWithoutABase) {
  CHAR8 storage[512];
  // The two configuration values come first, then the I/O base, then the eight registers in the
  // order they are printed. The event writes them in decimal, so 0xaf appears as 175.
  CONTROLLER_STATE state = {0x0007, 0x01, 0x6000, {0x40, 0x14, 0x0d, 0xaf, 4, 0, 0, 2}};
  TextBuffer out(storage, sizeof storage);
  BuildControllerEvent(out, state);
  EXPECT_STREQ(out.Data(),
               R"({"event":"controller","io_base":24576,"SMB_CFG_COMMAND":7,)"
               R"("SMB_CFG_HOST_CONFIG":1,"SMB_STATUS":64,"SMB_CONTROL":20,"SMB_COMMAND":13,)"
               R"("SMB_ADDRESS":175,"SMB_DATA0":4,"SMB_DATA1":0,"SMB_AUX_STATUS":0,)"
               R"("SMB_AUX_CONTROL":2})");

  // Only the base changes and the register values stay in the state, so it is the zero base alone
  // that drops the eight registers from the event.
  state.IoBase = 0;
  TextBuffer unassigned(storage, sizeof storage);
  BuildControllerEvent(unassigned, state);
  EXPECT_STREQ(unassigned.Data(),
               R"({"event":"controller","io_base":0,"SMB_CFG_COMMAND":7,"SMB_CFG_HOST_CONFIG":1})");
}

TEST(QemuEventLines, TooLongTextIsCutNotOverrun) {
  CHAR8 storage[8] = {};
  // The buffer is told of 6 of the 8 bytes: five characters and the terminator. The bytes behind
  // stay zero unless the text runs over, in which case storage[6] would hold the character '6'.
  TextBuffer out(storage, 6);
  out.Text("0123456789");
  EXPECT_TRUE(out.Truncated());
  EXPECT_STREQ(out.Data(), "01234");
  EXPECT_EQ(storage[6], 0);
}

}  // namespace
