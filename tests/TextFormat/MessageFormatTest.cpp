// The one debug-message formatter, as the host platform's listeners and the QEMU test host
// both print the driver's messages with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextFormat/MessageFormat.h"
#include "Uefi/UefiBaseType.h"

namespace {

std::string Format(const char *format, std::vector<UINT64> slots, UINTN capacity = 512) {
  std::vector<CHAR8> storage(capacity);
  TextBuffer out(storage.data(), storage.size());
  FormatDebugMessage(out, format, slots.empty() ? nullptr : slots.data());
  return std::string(out.Data(), out.Length());
}

UINT64 Slot(const void *pointer) {
  return reinterpret_cast<UINT64>(pointer);
}

TEST(MessageFormat, DirectivesAsTheFirmwarePrintsThem) {
  static const char kName[] = "KestrelBolt";
  static const char16_t kWide[] = u"EFIDebug\u00e9";
  static const EFI_GUID kGuid = {
      0x59287178, 0x59B2, 0x49CA, {0xBC, 0x63, 0x53, 0x2B, 0x12, 0xEA, 0x2C, 0x53}};
  struct Case {
    const char *format;
    std::vector<UINT64> slots;
    const char *expected;
  };
  const Case cases[] = {
      {"\nASSERT_EFI_ERROR (Status = %r)\n",
       {0x800000000000000EULL},
       "\nASSERT_EFI_ERROR (Status = EFI_NOT_FOUND)\n"},
      {"%r|%r", {0, 0x8000000000000064ULL}, "EFI_SUCCESS|0x8000000000000064"},
      {" Line:(%ld)--Funname:[%a] 0x%x",
       {1234, Slot(kName), 7},
       " Line:(1234)--Funname:[KestrelBolt] 0x7"},
      // Without l or L only the low 32 bits of the slot count.
      {"%d %x %X %u",
       {0xFFFFFFFF, 0x1234ABCDEFull, 0xabcdef, 0x100000001ull},
       "-1 34abcdef ABCDEF 1"},
      {"%ld %lx %LX %llu",
       {static_cast<UINT64>(-5), 0x1234ABCDEFull, 0xabcdefull, 0x100000001ull},
       "-5 1234abcdef ABCDEF 4294967297"},
      {"%08X|%8x|%-4d|%4d", {0xBEEF, 0x1f, 7, 7}, "0000BEEF|      1f|7   |   7"},
      {"%05d|%+d|% d|%+05d", {static_cast<UINT64>(-42), 3, 3, 3}, "-0042|+3| 3|+0003"},
      {"%,d|%,ld|%,u", {1234567, static_cast<UINT64>(-1000), 999}, "1,234,567|-1,000|999"},
      {"%*d|%-*a|", {5, 42, 6, Slot("ab")}, "   42|ab    |"},
      {"%s|%S|%10s", {Slot(kWide), Slot(kWide), Slot(u"ok")}, "EFIDebug?|EFIDebug?|        ok"},
      {"%g", {Slot(&kGuid)}, "59287178-59b2-49ca-bc63-532b12ea2c53"},
      {"%p", {0x1000}, "0000000000001000"},
      {"100%% %c%c", {'o', 'k'}, "100% ok"},
      {"%a|%s|%g", {0, 0, 0}, "<null string>|<null string>|<null guid>"},
      // Unknown directives are shown as written and take no slot; so is one the format cuts.
      {"%q%d %", {7}, "%q7 %"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format(c.format, c.slots), c.expected);
  }
  EXPECT_EQ(Format(nullptr, {}), "<null format>");
}

// The format and its pointers come from another module: what they ask for is bounded.
TEST(MessageFormat, ReadsAndWritesWithinItsBounds) {
  // The slots hold exactly the limit: AddressSanitizer catches any read beyond.
  std::vector<UINT64> slots(MESSAGE_ARGUMENT_LIMIT, 1);
  std::string format;
  for (UINTN i = 0; i < MESSAGE_ARGUMENT_LIMIT + 3; ++i) {
    format += "%d";
  }
  EXPECT_EQ(Format(format.c_str(), slots), std::string(MESSAGE_ARGUMENT_LIMIT, '1') + "000");
  // A width from a slot stops at 256 columns, whatever the slot says.
  EXPECT_EQ(Format("%*d", {0xFFFFFFFFFFFFull, 1}, 4096).size(), 256u);
  // Output stops where the caller's storage does (one byte is the terminator).
  EXPECT_EQ(Format("%a", {Slot("abcdefghij")}, 4), "abc");
}

}  // namespace
