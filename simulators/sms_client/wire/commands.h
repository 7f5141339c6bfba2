// The command numbers of the service's messages (header byte 0).
#pragma once

#include <cstdint>

namespace sms_sim::command {

constexpr uint8_t kLogin = 1;
constexpr uint8_t kPasswordChange = 2;
constexpr uint8_t kAvailableMessages = 37;
constexpr uint8_t kFilterWordList = 39;
constexpr uint8_t kStatusQuery = 51;
constexpr uint8_t kInboundFetch = 53;  // the reply carries short-form inbound messages
constexpr uint8_t kCancel = 98;
constexpr uint8_t kInboundLongForm = 99;  // pushed by the service only
constexpr uint8_t kKeepAlive = 100;
constexpr uint8_t kSubmit = 101;
constexpr uint8_t kCmRecordUpdate = 125;  // pushed by the service only
constexpr uint8_t kBlockedNumberList = 239;

}  // namespace sms_sim::command
