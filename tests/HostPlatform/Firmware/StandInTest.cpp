// The firmware stand-ins themselves, where a wrong answer would mislead every driver test:
// status names, message formatting, record decoding, pools, variables, protocol database,
// unexpected calls and the register-access answer.
#include <algorithm>
#include <cstring>

#include "Guid/DebugMessageConfig.h"
#include "Guid/StatusCodeDataType.h"
#include "HostPlatform/Hardware/Machine.h"
#include "KestrelBoltSettings.h"
#include "tests/Support/FirmwareTestSupport.h"

namespace kbolt::fw::testing {
namespace {

// CHAR16 and char16_t are separate types of the same width, so a u"" literal needs the cast to
// pass as a UEFI string.
const CHAR16 *Name(const char16_t *text) {
  return reinterpret_cast<const CHAR16 *>(text);
}

// The last case is an error code without a name: EncodeError sets the top bit, and the expected
// text is the whole value in hex.
TEST(EfiStatusName, GivesTheUefiNames) {
  const std::pair<EFI_STATUS, const char *> cases[] = {
      {EFI_SUCCESS, "EFI_SUCCESS"},
      {EFI_LOAD_ERROR, "EFI_LOAD_ERROR"},
      {EFI_INVALID_PARAMETER, "EFI_INVALID_PARAMETER"},
      {EFI_UNSUPPORTED, "EFI_UNSUPPORTED"},
      {EFI_BUFFER_TOO_SMALL, "EFI_BUFFER_TOO_SMALL"},
      {EFI_DEVICE_ERROR, "EFI_DEVICE_ERROR"},
      {EFI_OUT_OF_RESOURCES, "EFI_OUT_OF_RESOURCES"},
      {EFI_NOT_FOUND, "EFI_NOT_FOUND"},
      {EFI_TIMEOUT, "EFI_TIMEOUT"},
      {EFI_INCOMPATIBLE_VERSION, "EFI_INCOMPATIBLE_VERSION"},
      {EFI_CRC_ERROR, "EFI_CRC_ERROR"},
      {EncodeError(0x7F), "0x800000000000007F"},
  };
  for (const auto &[status, name] : cases) {
    EXPECT_EQ(EfiStatusName(status), name);
  }
}

// An assertion record as the driver lays it out: 40-byte head with the line at 20, then
// prefix, file and expression.
std::vector<std::uint8_t> AssertionRecord(const std::string &prefix, const std::string &file,
                                          const std::string &expression, UINT32 line) {
  // Sized once and filled in place, as WithHeader does.
  std::vector<std::uint8_t> data(
      DEBUG_ASSERT_HEAD_SIZE + prefix.size() + file.size() + 1 + expression.size() + 1, 0);
  // The rest of the head stays zero, as only the line number is set in it.
  std::memcpy(data.data() + DEBUG_ASSERT_LINE_OFFSET, &line, sizeof(line));
  auto at = data.begin() + DEBUG_ASSERT_HEAD_SIZE;
  at = std::copy(prefix.begin(), prefix.end(), at);
  // The + 1 steps over a terminator that the zero fill has already written. With no prefix, "a.c"
  // and "x" give 46 bytes: the file at 40, its terminator at 43, the expression at 44 and the last
  // zero at 45.
  at = std::copy(file.begin(), file.end(), at) + 1;
  std::copy(expression.begin(), expression.end(), at);
  return data;
}

// Puts the status code header in front of the data. The size field has 16 bits, so the data must
// stay below 64 KiB, and the returned vector must live until the listener has taken the record.
std::vector<std::uint8_t> WithHeader(const EFI_GUID &type, const std::vector<std::uint8_t> &data) {
  // Sized once and filled in place: GCC 12 takes an insert at the end of the short vector
  // for a read past an empty one (-Wstringop-overread).
  std::vector<std::uint8_t> record(sizeof(EFI_STATUS_CODE_DATA) + data.size());
  EFI_STATUS_CODE_DATA header{sizeof(EFI_STATUS_CODE_DATA), static_cast<UINT16>(data.size()), type};
  std::memcpy(record.data(), &header, sizeof(header));
  std::copy(data.begin(), data.end(), record.begin() + sizeof(header));
  return record;
}

// Delivers an assertion with the driver's prefix, one without it and a debug message, then checks
// the decoded events in order of delivery.
TEST(StatusCodeListener, DecodesBothRecordKinds) {
  StatusCodeListener listener;
  const auto assertion =
      WithHeader(gEfiStatusCodeSpecificDataGuid,
                 AssertionRecord("[KestrelBolt] ", "Smbus/Smm/X.cpp", "!EFI_ERROR (Status)", 77));
  listener.Deliver(StatusCodeSource::kSmm, 0x90000002, 0x03050007, 0, nullptr,
                   reinterpret_cast<const EFI_STATUS_CODE_DATA *>(assertion.data()));
  // Covers two edges at once: a file name that itself starts with a bracket, and an empty
  // expression that leaves only its terminator.
  const auto bare =
      WithHeader(gEfiStatusCodeSpecificDataGuid, AssertionRecord("", "[odd] name.c", "", 5));
  listener.Deliver(StatusCodeSource::kRuntime, 0x90000002, 0x03050007, 0, nullptr,
                   reinterpret_cast<const EFI_STATUS_CODE_DATA *>(bare.data()));

  static const char kFormat[] = "%a=%ld";
  static const char kWord[] = "count";
  // One 8-byte slot per directive: %a takes the address of the word and %ld takes 42, which gives
  // "count=42".
  const std::uint64_t slots[] = {reinterpret_cast<std::uintptr_t>(kWord), 42};
  DEBUG_MESSAGE_RECORD message{0x80000000, 0, kFormat, nullptr, nullptr};
  std::vector<std::uint8_t> message_bytes(sizeof(message));
  std::memcpy(message_bytes.data(), &message, sizeof(message));
  // The address of the slots is written over the marker's bytes, so the test needs no real
  // argument list. This has to happen before WithHeader copies the bytes into the record.
  const std::uint64_t slot_address = reinterpret_cast<std::uintptr_t>(slots);
  std::memcpy(message_bytes.data() + OFFSET_OF(DEBUG_MESSAGE_RECORD, VaListMarker), &slot_address,
              8);
  const auto debug = WithHeader(gDebugMessageDataGuid, message_bytes);
  listener.Deliver(StatusCodeSource::kSmm, EFI_DEBUG_CODE, 0x03050000, 0, &MODULE_FILE_GUID,
                   reinterpret_cast<const EFI_STATUS_CODE_DATA *>(debug.data()));

  const auto &events = listener.events();
  // An ASSERT, because the indexing below would read past the end if an event were missing.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, StatusCodeKind::kAssert);
  EXPECT_EQ(events[0].prefix, "[KestrelBolt] ");
  EXPECT_EQ(events[0].file, "Smbus/Smm/X.cpp");
  EXPECT_EQ(events[0].expression, "!EFI_ERROR (Status)");
  EXPECT_EQ(events[0].line, 77u);
  // The raw copy must hold the complete record, header included, and not just the data.
  EXPECT_EQ(events[0].raw, assertion);
  // This report was delivered with a null caller ID, which the event has to tell apart from a
  // given one.
  EXPECT_FALSE(events[0].has_caller_id);
  // Without the "] " of a prefix, a leading '[' belongs to the file name.
  EXPECT_EQ(events[1].source, StatusCodeSource::kRuntime);
  EXPECT_EQ(events[1].prefix, "");
  EXPECT_EQ(events[1].file, "[odd] name.c");
  EXPECT_EQ(events[1].expression, "");
  EXPECT_EQ(events[2].kind, StatusCodeKind::kDebug);
  EXPECT_EQ(events[2].level, 0x80000000u);
  EXPECT_EQ(events[2].format, kFormat);
  EXPECT_EQ(events[2].message, "count=42");
  EXPECT_TRUE(std::memcmp(&events[2].caller_id, &MODULE_FILE_GUID, sizeof(EFI_GUID)) == 0);
}

// Each wrong free must be refused, leave the block alone and add one note. The notes are checked
// by position, so the order of the calls below matters.
TEST(PoolStandIns, CatchDoubleFreesForeignBlocksAndTheWrongPool) {
  Firmware fw;
  void *smm = nullptr;
  void *boot = nullptr;
  ASSERT_EQ(fw.smst()->SmmAllocatePool(EfiRuntimeServicesData, 40, &smm), EFI_SUCCESS);
  ASSERT_EQ(fw.boot_services()->AllocatePool(EfiBootServicesData, 8, &boot), EFI_SUCCESS);
  EXPECT_TRUE(fw.smram().Contains(smm));
  EXPECT_FALSE(fw.smram().Contains(boot));
  int local = 0;

  // The first two frees swap the pools: each block is live, but in the other allocator, and the
  // note has to name its real owner.
  EXPECT_EQ(fw.smst()->SmmFreePool(boot), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw.boot_services()->FreePool(smm), EFI_INVALID_PARAMETER);
  EXPECT_EQ(fw.smst()->SmmFreePool(&local), EFI_INVALID_PARAMETER);
  // Offset 16 lies inside the live 40-byte block but is not its start, so it gets the same answer
  // as a foreign address.
  EXPECT_EQ(fw.smst()->SmmFreePool(static_cast<std::uint8_t *>(smm) + 16), EFI_INVALID_PARAMETER);
  // The valid free succeeds only if the refused ones before it left the block live.
  EXPECT_EQ(fw.smst()->SmmFreePool(smm), EFI_SUCCESS);
  // A repeated free gets its own note, distinct from the one for an address that never was a
  // block.
  EXPECT_EQ(fw.smst()->SmmFreePool(smm), EFI_INVALID_PARAMETER);
  // The SMM pool turns down this memory type, which makes the sixth note; the valid free above
  // adds none.
  EXPECT_EQ(fw.smst()->SmmAllocatePool(EfiBootServicesData, 8, &smm), EFI_INVALID_PARAMETER);
  ASSERT_EQ(fw.misuses().size(), 6u);
  EXPECT_NE(fw.misuses()[0].find("belongs to the boot-services pool"), std::string::npos);
  EXPECT_NE(fw.misuses()[1].find("belongs to the SMM pool"), std::string::npos);
  EXPECT_NE(fw.misuses()[2].find("is not an SMM pool block"), std::string::npos);
  EXPECT_NE(fw.misuses()[3].find("is not an SMM pool block"), std::string::npos);
  EXPECT_NE(fw.misuses()[4].find("double free"), std::string::npos);
  EXPECT_NE(fw.misuses()[5].find("is not an SMM pool"), std::string::npos);

  // Freed space is merged again: the whole arena can be taken in one block.
  EXPECT_EQ(fw.smram().live_blocks(), 0u);
  // Asking for the full arena size also shows that no part of the arena is set aside for
  // bookkeeping.
  void *all = nullptr;
  EXPECT_EQ(fw.smst()->SmmAllocatePool(EfiRuntimeServicesData, fw.smram().size(), &all),
            EFI_SUCCESS);
}

// The count starts at 1: with 2, the first allocation works, the second fails and the third works
// again, so the failure does not stick.
TEST(PoolStandIns, FailTheNthSmmAllocationOnly) {
  FirmwareOptions options;
  options.smm_alloc_fail_at = 2;
  Firmware fw(options);
  void *block = nullptr;
  EXPECT_EQ(fw.smst()->SmmAllocatePool(EfiRuntimeServicesData, 8, &block), EFI_SUCCESS);
  EXPECT_EQ(fw.smst()->SmmAllocatePool(EfiRuntimeServicesData, 8, &block), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(fw.smst()->SmmAllocatePool(EfiRuntimeServicesData, 8, &block), EFI_SUCCESS);
}

TEST(VariableStandIns, AnswerTooSmallWithTheSizeNeededThroughBothPaths) {
  Firmware fw;
  fw.variables().Set(u"EFIDebug", gEfiDebugVariableGuid, {0x00, 0x00, 0x80, 0x00});
  fw.Publish();
  auto *smm_variable = static_cast<EFI_SMM_VARIABLE_PROTOCOL *>(
      fw.smm_protocols().Find(gEfiSmmVariableProtocolGuid));
  ASSERT_NE(smm_variable, nullptr);
  // Both function pointers have the same type, so one loop holds the SMM and the runtime path to
  // the same answers.
  const EFI_GET_VARIABLE readers[] = {fw.runtime_services()->GetVariable,
                                      smm_variable->SmmGetVariable};
  for (const EFI_GET_VARIABLE read : readers) {
    std::uint8_t buffer[8] = {};
    // Two bytes are too few for the four stored, so the size must come back as 4. The retry offers
    // 8 and must also end at 4, the bytes written and not the room offered.
    UINTN size = 2;
    EXPECT_EQ(read(Name(u"EFIDebug"), &gEfiDebugVariableGuid, nullptr, &size, buffer),
              EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 4u);
    size = sizeof(buffer);
    // The attributes are optional: the first read passes null, this one asks for them.
    UINT32 attributes = 0;
    EXPECT_EQ(read(Name(u"EFIDebug"), &gEfiDebugVariableGuid, &attributes, &size, buffer),
              EFI_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[2], 0x80);
    EXPECT_EQ(attributes, VariableStore::kDefaultAttributes);
    // The right name under another GUID must not match; the next read tries a name that was never
    // set.
    EXPECT_EQ(read(Name(u"EFIDebug"), &gDebugMessageConfigGuid, nullptr, &size, buffer),
              EFI_NOT_FOUND);
    EXPECT_EQ(read(Name(u"DebugMessageConfig"), &gDebugMessageConfigGuid, nullptr, &size, buffer),
              EFI_NOT_FOUND);
  }
  // The log shows the 2 the caller passed in and not the 4 written back. The runtime path is first
  // in the list of readers, so its line comes first.
  EXPECT_TRUE(InOrder(fw.recorder().Lines(), {"RT.GetVariable(EFIDebug size=2)",
                                              "SmmVariable.SmmGetVariable(EFIDebug size=2)"}));
}

TEST(ProtocolStandIns, InstallMakesANewHandleForNullAndRefusesADuplicate) {
  Firmware fw;
  int first = 0;
  int second = 0;
  static constexpr EFI_GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // Null asks for a new handle, which is written back. The second install then names that same
  // handle and GUID and is refused.
  EFI_HANDLE handle = nullptr;
  EXPECT_EQ(fw.smst()->SmmInstallProtocolInterface(&handle, &kGuid, EFI_NATIVE_INTERFACE, &first),
            EFI_SUCCESS);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(fw.smst()->SmmInstallProtocolInterface(&handle, &kGuid, EFI_NATIVE_INTERFACE, &second),
            EFI_INVALID_PARAMETER);
  void *found = nullptr;
  EXPECT_EQ(fw.smst()->SmmLocateProtocol(&kGuid, nullptr, &found), EFI_SUCCESS);
  // The refused install must not have replaced the first interface.
  EXPECT_EQ(found, &first);
  EXPECT_EQ(fw.smst()->SmmHandleProtocol(handle, &kGuid, &found), EFI_SUCCESS);
  // The boot database is another one.
  EXPECT_EQ(fw.boot_services()->LocateProtocol(&kGuid, nullptr, &found), EFI_NOT_FOUND);
  // The pointer still held an SMM answer before this lookup, so null shows that a failed lookup
  // clears it.
  EXPECT_EQ(found, nullptr);
}

TEST(ServiceStandIns, AnUnexpectedCallIsRecordedAndRefused) {
  Firmware fw;
  EXPECT_EQ(fw.boot_services()->Stall(10), EFI_UNSUPPORTED);
  // ResetSystem has no status to return, so the note is its only trace, and the call has to come
  // back for the test to go on.
  fw.runtime_services()->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
  EXPECT_EQ(fw.misuses(), (std::vector<std::string>{"unexpected call of BS.Stall",
                                                    "unexpected call of RT.ResetSystem"}));
}

// Makes the same boot service call before and after the lock; only the later one may count.
TEST(ServiceStandIns, AfterTheSmmLockBootAndRuntimeCallsAreCallouts) {
  Firmware fw;
  fw.Publish();
  void *found = nullptr;
  fw.boot_services()->LocateProtocol(&gEfiSmmBase2ProtocolGuid, nullptr, &found);
  // From here on a boot or runtime service call is recorded as a callout, while calls through the
  // SMM table stay allowed.
  fw.recorder().LockSmm();
  fw.smst()->SmmLocateProtocol(&gEfiSmmVariableProtocolGuid, nullptr, &found);
  fw.boot_services()->LocateProtocol(&gEfiSmmBase2ProtocolGuid, nullptr, &found);
  UINTN size = 0;
  // The status is ignored, since only the record of the call matters here.
  fw.runtime_services()->GetVariable(Name(u"EFIDebug"), &gEfiDebugVariableGuid, nullptr, &size,
                                     nullptr);
  // Four service calls were made, and the two after the lock that leave the SMM table are the ones
  // listed.
  ASSERT_EQ(fw.recorder().callouts().size(), 2u);
  EXPECT_EQ(fw.recorder().callouts()[0].name, "BS.LocateProtocol");
  EXPECT_EQ(fw.recorder().callouts()[1].name, "RT.GetVariable");
}

TEST(RegisterAccessStandIn, AnswersTheBoardsConfigurationAddress) {
  // Declared in this order so that each object outlives the one built from it.
  kbolt::hw::Machine machine;
  MachineHardware board(machine);
  Firmware fw({}, &board);
  fw.Publish();
  auto *access =
      static_cast<REGISTER_ACCESS_PROTOCOL *>(fw.smm_protocols().Find(gRegisterAccessProtocolGuid));
  ASSERT_NE(access, nullptr);
  // The address packs device and function as the ECAM layout does: 31 << 15 is 0xF8000 and 4 << 12
  // is 0x4000, together 0xFC000 for bus 0, register 0.
  REGISTER_ADDRESS_RECORD record{0x000FC000, 0, REGISTER_ADDRESS_ATTRIBUTE, 0};
  const UINT64 address = access->GetRegisterAddress(&record);
  EXPECT_EQ(address, machine.EcamAddress(0, 0, 31, 4, 0));
  // Through the adapter the driver's view of that function is the machine's.
  EXPECT_EQ(board.MmioRead(address, 16), 0x8086u);
  // The register read through the board in between must not count as an address request.
  EXPECT_EQ(fw.register_address_calls(), 1u);

  Firmware empty;
  empty.Publish();
  access = static_cast<REGISTER_ACCESS_PROTOCOL *>(
      empty.smm_protocols().Find(gRegisterAccessProtocolGuid));
  record.Segment = 1;
  EXPECT_EQ(access->GetRegisterAddress(&record), 0x900FC000u);
}

}  // namespace
}  // namespace kbolt::fw::testing
