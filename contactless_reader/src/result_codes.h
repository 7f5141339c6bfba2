// Result codes and fixed sizes, as named constants for the library's logic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ferrund.h"

namespace ferrund {

constexpr StatusCode kOk = FERRUND_OK;
constexpr StatusCode kNoLink = FERRUND_E_NO_LINK;
constexpr StatusCode kShortReply = FERRUND_E_SHORT_REPLY;
constexpr StatusCode kOpenFailed = FERRUND_E_OPEN;
constexpr StatusCode kGetSettingsFailed = FERRUND_E_GET_SETTINGS;
constexpr StatusCode kSetSettingsFailed = FERRUND_E_SET_SETTINGS;
constexpr StatusCode kCloseFailed = FERRUND_E_CLOSE;
constexpr StatusCode kAccessDenied = FERRUND_E_ACCESS_DENIED;
constexpr StatusCode kBadArgument = FERRUND_E_ARGUMENT;
constexpr StatusCode kConfigNotSent = FERRUND_E_CONFIG_NOT_SENT;
constexpr StatusCode kNotValueBlock = FERRUND_E_NOT_VALUE_BLOCK;
constexpr StatusCode kValueUnreadable = FERRUND_E_VALUE_UNREADABLE;
constexpr StatusCode kValueTooSmall = FERRUND_E_VALUE_TOO_SMALL;
constexpr StatusCode kValueOverflow = FERRUND_E_VALUE_OVERFLOW;
constexpr StatusCode kVerifyFailed = FERRUND_E_VERIFY;
// a_hex's own failure; its callers turn it into kBadArgument.
constexpr StatusCode kNotHex = -1;

constexpr size_t kMaxReplyData = FERRUND_MAX_REPLY_DATA;

}  // namespace ferrund
