// Turns a status code report of the driver into its event line: an assertion record
// becomes an "assert" event, a debug message record a "debug" event with the message
// formatted while the report call runs (its arguments live on the driver's stack).
#pragma once

#include "Pi/PiStatusCode.h"
#include "TextFormat/TextBuffer.h"

enum class StatusCodeKind : UINT8 { Assert, Debug, Other };

StatusCodeKind BuildStatusCodeEvent(TextBuffer &Out, EFI_STATUS_CODE_TYPE Type,
                                    EFI_STATUS_CODE_VALUE Value, const EFI_STATUS_CODE_DATA *Data);
