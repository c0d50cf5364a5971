// What the SMM and the runtime status-code listeners received: each report decoded while
// the call runs (the records point into the driver's stack and pool, which do not outlive
// it), with the raw record bytes copied.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pi/PiStatusCode.h"

namespace kbolt::fw {

enum class StatusCodeSource { kSmm, kRuntime, kPei };
enum class StatusCodeKind { kAssert, kDebug, kOther };

struct StatusCodeEvent {
  StatusCodeSource source = StatusCodeSource::kSmm;
  StatusCodeKind kind = StatusCodeKind::kOther;
  EFI_STATUS_CODE_TYPE type = 0;
  EFI_STATUS_CODE_VALUE value = 0;
  UINT32 instance = 0;
  bool has_caller_id = false;
  EFI_GUID caller_id{};
  bool has_data = false;
  UINT16 header_size = 0;
  UINT16 data_size = 0;
  EFI_GUID data_type{};
  std::vector<std::uint8_t> raw;  // header and data, as delivered

  // Assertion records.
  std::string prefix;  // "[KestrelBolt] ", or empty when the record dropped it
  std::string file;
  UINT32 line = 0;
  std::string expression;

  // Debug message records.
  UINT32 level = 0;
  std::string format;
  std::string message;
};

class StatusCodeListener {
 public:
  const StatusCodeEvent &Deliver(StatusCodeSource source, EFI_STATUS_CODE_TYPE type,
                                 EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                 const EFI_GUID *caller_id, const EFI_STATUS_CODE_DATA *data);

  const std::vector<StatusCodeEvent> &events() const { return events_; }
  std::vector<StatusCodeEvent> OfKind(StatusCodeKind kind) const;
  void Clear() { events_.clear(); }

  // The data of an assertion or a debug message report, decoded; exposed for tests of
  // the records themselves.
  static void DecodeAssertion(const std::uint8_t *data, std::size_t size, StatusCodeEvent &event);
  static void DecodeDebugMessage(const std::uint8_t *data, std::size_t size,
                                 StatusCodeEvent &event);

 private:
  std::vector<StatusCodeEvent> events_;
};

}  // namespace kbolt::fw
