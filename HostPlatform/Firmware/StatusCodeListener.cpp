/*
 * Turns each status code report into an event that owns its data and keeps the events in arrival
 * order. Deliver copies the scalar fields and raw bytes, then picks a decoder by code type and
 * data GUID; the decoder fills in the text fields of that same event. Reports that match neither
 * decoder stay in the list as kOther. OfKind filters the list into a separate copy.
 */
#include "HostPlatform/Firmware/StatusCodeListener.h"

#include <cstring>

#include "Guid/StatusCodeDataType.h"
#include "HostPlatform/Firmware/Names.h"
#include "KestrelBoltSettings.h"
#include "TextFormat/MessageFormat.h"
#include "TextFormat/StatusCodeRecord.h"

namespace kbolt::fw {

namespace {

// A sane header is the 20-byte EFI_STATUS_CODE_DATA; anything far larger is not one.
constexpr UINT16 kMaxHeaderSize = 64;

}  // namespace

void StatusCodeListener::DecodeAssertion(const std::uint8_t *data, std::size_t size,
                                         StatusCodeEvent &event) {
  event.kind = StatusCodeKind::kAssert;
  ASSERTION_TEXT text;
  // The kind is set before this check, so a record that fails to decode still counts as an
  // assertion, with its other assertion fields left as they were.
  if (!DecodeAssertionRecord(data, size, text)) {
    return;
  }
  event.line = text.Line;
  event.prefix.assign(text.Prefix != nullptr ? text.Prefix : "", text.PrefixLength);
  event.file.assign(text.File, text.FileLength);
  event.expression.assign(text.Expression, text.ExpressionLength);
}

void StatusCodeListener::DecodeDebugMessage(const std::uint8_t *data, std::size_t size,
                                            StatusCodeEvent &event) {
  event.kind = StatusCodeKind::kDebug;
  DEBUG_MESSAGE_RECORD record;
  if (!DecodeMessageRecord(data, size, record)) {
    return;
  }
  event.level = record.ErrorLevel;
  if (record.Format != nullptr) {
    event.format.assign(record.Format, strnlen(record.Format, 4096));
  }
  // Messages longer than this are cut; the driver's own are a line each.
  std::string storage(8192, '\0');
  TextBuffer message(storage.data(), storage.size());
  FormatDebugMessage(message, record.Format, reinterpret_cast<const UINT64 *>(record.VaListMarker));
  // The text was formatted into the local storage, so it has to be copied out before this returns.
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
    // A header size outside 20 to 64 leaves raw empty and the kind at kOther, though the sizes and
    // GUID above are still recorded. Inside that range the caller must supply HeaderSize + Size
    // readable bytes: 20 and 100 copy 120.
    if (data->HeaderSize >= sizeof(EFI_STATUS_CODE_DATA) && data->HeaderSize <= kMaxHeaderSize) {
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(data);
      event.raw.assign(bytes, bytes + data->HeaderSize + data->Size);
      const std::uint8_t *payload = bytes + data->HeaderSize;
      // Severity sits in the upper bits of the type, so an error reported as 0x90000002 compares
      // as 0x02.
      const EFI_STATUS_CODE_TYPE kind = type & EFI_STATUS_CODE_TYPE_MASK;
      if (kind == EFI_ERROR_CODE && SameGuid(data->Type, gEfiStatusCodeSpecificDataGuid)) {
        DecodeAssertion(payload, data->Size, event);
      } else if (kind == EFI_DEBUG_CODE && SameGuid(data->Type, gDebugMessageDataGuid)) {
        DecodeDebugMessage(payload, data->Size, event);
      }
    }
  }
  events_.push_back(std::move(event));
  // The reference holds only until the next Deliver or Clear, since either may move or destroy the
  // stored events.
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
