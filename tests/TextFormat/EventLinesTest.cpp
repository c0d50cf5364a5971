// The event lines both hosts print: the host platform's extensions of an execute event.
#include "TextFormat/EventLines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Execute(const EXECUTE_EVENT &Event, const EXECUTE_EVENT_HOST_FIELDS *Host) {
  CHAR8 Storage[512];
  TextBuffer Out(Storage, sizeof Storage);
  BuildExecuteEvent(Out, Event, Host);
  EXPECT_FALSE(Out.Truncated());
  return Out.Data();
}

constexpr UINT64 kExactInDouble = 1ULL << 53;

// A 64-bit field gets its hex companion only above 2^53, where a double stops holding every
// integer; the QEMU test host writes neither the companions nor length_in.
TEST(EventLines, WideFieldsAndLengthInOnlyWithTheHostExtensions) {
  const UINT64 Length = kExactInDouble + 1;
  const UINT8 Buffer[2] = {7, 255};
  const EXECUTE_EVENT Event = {7, 0xFFFFFFFFFFFFFFD0ULL, kExactInDouble, 1, 0, &Length, Buffer, 2};
  const EXECUTE_EVENT_HOST_FIELDS Host = {2};

  EXPECT_EQ(Execute(Event, &Host),
            R"({"event":"execute","op":"EfiSmbusWriteWord",)"
            R"("address":18446744073709551568,"address_hex":"0xFFFFFFFFFFFFFFD0",)"
            R"("command":9007199254740992,"pec":1,"status":"EFI_SUCCESS",)"
            R"("length":9007199254740993,"length_hex":"0x0020000000000001",)"
            R"("length_in":2,"buffer":[7,255]})");
  EXPECT_EQ(Execute(Event, nullptr),
            R"({"event":"execute","op":"EfiSmbusWriteWord","address":18446744073709551568,)"
            R"("command":9007199254740992,"pec":1,"status":"EFI_SUCCESS",)"
            R"("length":9007199254740993,"buffer":[7,255]})");
}

TEST(EventLines, WithoutALengthBothLengthsAreNull) {
  const EXECUTE_EVENT Event = {0, 0x50, 0, 0, 0x8000000000000003ULL, nullptr, nullptr, 0};
  const EXECUTE_EVENT_HOST_FIELDS Host = {99};
  EXPECT_EQ(Execute(Event, &Host),
            R"({"event":"execute","op":"EfiSmbusQuickRead","address":80,"command":0,"pec":0,)"
            R"("status":"EFI_UNSUPPORTED","length":null,"length_in":null,"buffer":null})");
}

}  // namespace
