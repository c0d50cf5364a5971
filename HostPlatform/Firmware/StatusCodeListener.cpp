#include "HostPlatform/Firmware/StatusCodeListener.h"

#include <cstring>

#include "Guid/StatusCodeDataType.h"
#include "HostPlatform/Firmware/Names.h"
#include "KestrelBoltSettings.h"
#include "Platform/MemoryLib.h"
#include "TextFormat/MessageFormat.h"

namespace kbolt::fw {

namespace {

// A sane header is the 20-byte EFI_STATUS_CODE_DATA; anything far larger is not one.
constexpr UINT16 kMaxHeaderSize = 64;

std::string TakeString(const std::uint8_t *data, std::size_t size, std::size_t &offset) {
  std::string text;
  while (offset < size && data[offset] != 0) {
    text.push_back(static_cast<char>(data[offset++]));
  }
  if (offset < size) {
    offset++;  // the terminator
  }
  return text;
}

}  // namespace

void StatusCodeListener::DecodeAssertion(const std::uint8_t *data, std::size_t size,
                                         StatusCodeEvent &event) {
  event.kind = StatusCodeKind::kAssert;
  if (size < DEBUG_ASSERT_HEAD_SIZE) {
    return;
  }
  std::memcpy(&event.line, data + DEBUG_ASSERT_LINE_OFFSET, sizeof(event.line));
  std::size_t offset = DEBUG_ASSERT_HEAD_SIZE;
  // The driver puts "[" module name "] " in front, without a terminator, unless the record
  // had to be cut; a file name of its own could begin with a bracket too, so only this
  // module's prefix counts as one.
  const std::string prefix = std::string("[") + KBOLT_MODULE_NAME + "] ";
  if (size - offset >= prefix.size() &&
      std::memcmp(data + offset, prefix.data(), prefix.size()) == 0) {
    event.prefix = prefix;
    offset += prefix.size();
  }
  event.file = TakeString(data, size, offset);
  event.expression = TakeString(data, size, offset);
}

void StatusCodeListener::DecodeDebugMessage(const std::uint8_t *data, std::size_t size,
                                            StatusCodeEvent &event) {
  event.kind = StatusCodeKind::kDebug;
  if (size < sizeof(DEBUG_MESSAGE_RECORD)) {
    return;
  }
  std::uint64_t format = 0;
  std::uint64_t slots = 0;
  std::memcpy(&event.level, data + OFFSET_OF(DEBUG_MESSAGE_RECORD, ErrorLevel), 4);
  std::memcpy(&format, data + OFFSET_OF(DEBUG_MESSAGE_RECORD, Format), 8);
  std::memcpy(&slots, data + OFFSET_OF(DEBUG_MESSAGE_RECORD, VaListMarker), 8);
  if (format != 0) {
    const char *text = reinterpret_cast<const char *>(format);
    event.format.assign(text, strnlen(text, 4096));
  }
  // Messages longer than this are cut; the driver's own are a line each.
  std::string storage(8192, '\0');
  TextBuffer message(storage.data(), storage.size());
  FormatDebugMessage(message, reinterpret_cast<const CHAR8 *>(format),
                     reinterpret_cast<const UINT64 *>(slots));
  event.message.assign(message.Data(), message.Length());
}

const StatusCodeEvent &StatusCodeListener::Deliver(StatusCodeSource source,
                                                   EFI_STATUS_CODE_TYPE type,
                                                   EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                                   const EFI_GUID *caller_id,
                                                   const EFI_STATUS_CODE_DATA *data) {
  StatusCodeEvent event;
  event.source = source;
  event.type = type;
  event.value = value;
  event.instance = instance;
  if (caller_id != nullptr) {
    event.has_caller_id = true;
    event.caller_id = *caller_id;
  }
  if (data != nullptr) {
    event.has_data = true;
    event.header_size = data->HeaderSize;
    event.data_size = data->Size;
    event.data_type = data->Type;
    if (data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA) && data->HeaderSize <= kMaxHeaderSize) {
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
      event.raw.assign(bytes, bytes + data->HeaderSize + data->Size);
      const std::uint8_t *payload = bytes + data->HeaderSize;
      const EFI_STATUS_CODE_TYPE kind = type & EFI_STATUS_CODE_TYPE_MASK;
      if (kind == EFI_ERROR_CODE && CompareGuid(&data->Type, &gEfiStatusCodeSpecificDataGuid)) {
        DecodeAssertion(payload, data->Size, event);
      } else if (kind == EFI_DEBUG_CODE && CompareGuid(&data->Type, &gDebugMessageDataGuid)) {
        DecodeDebugMessage(payload, data->Size, event);
      }
    }
  }
  events_.push_back(std::move(event));
  return events_.back();
}

std::vector<StatusCodeEvent> StatusCodeListener::OfKind(StatusCodeKind kind) const {
  std::vector<StatusCodeEvent> selected;
  for (const StatusCodeEvent &event : events_) {
    if (event.kind == kind) {
      selected.push_back(event);
    }
  }
  return selected;
}

}  // namespace kbolt::fw
