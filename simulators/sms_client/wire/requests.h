// The bodies clients send, decoded. Every decoder takes any bytes: fields
// beyond the end of a short body read as zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire/byte_fields.h"
#include "wire/records.h"

namespace sms_sim::wire {

// The key of the password cipher: the first 8 bytes of a request's
// zero-filled user-name field.
using CipherKey = std::array<uint8_t, 8>;

// Login (command 1, 108 bytes): u8 2 at 0, u32 0x0B552716 at 4, user name
// char[32] at 8, enciphered password as uppercase hex char[64] at 40,
// account number u32 at 104.
constexpr size_t kLoginRequestSize = 108;
constexpr uint8_t kLoginRequestKind = 2;
constexpr uint32_t kLoginRequestSignature = 0x0B552716;
struct LoginRequest {
  uint8_t kind = 0;
  uint32_t signature = 0;
  std::string user;
  std::string password_cipher;
  uint32_t account = 0;
  CipherKey key{};
};
LoginRequest decode_login_request(const Bytes& body);

// Password change (command 2, 88 bytes): u8 1 at 0, login id u32 at 4, user
// name char[16] at 8, the new password enciphered, uppercase hex char[64]
// at 24.
constexpr size_t kPasswordChangeRequestSize = 88;
struct PasswordChangeRequest {
  uint8_t kind = 0;
  uint32_t login_id = 0;
  std::string user;
  std::string new_password_cipher;
  CipherKey key{};
};
PasswordChangeRequest decode_password_change_request(const Bytes& body);

// {account number, login id}: the 8-byte body of commands 37, 53 and 239.
struct AccountPair {
  uint32_t account = 0;
  uint32_t login_id = 0;
};
AccountPair decode_account_pair(const Bytes& body);

// Status query (command 51, 52 bytes): account u32 at 0, 1 at 4, message id
// at 8, 1 at 16.
struct StatusRequest {
  uint32_t account = 0;
  uint32_t value_at_4 = 0;
  uint32_t message_id = 0;
  uint32_t value_at_16 = 0;
};
StatusRequest decode_status_request(const Bytes& body);

// Cancel (command 98, 20 bytes): account at 0, login id at 4, 1 at 8,
// message id at 12, 0 at 16.
struct CancelRequest {
  uint32_t account = 0;
  uint32_t login_id = 0;
  uint32_t value_at_8 = 0;
  uint32_t message_id = 0;
  uint32_t value_at_16 = 0;
};
CancelRequest decode_cancel_request(const Bytes& body);

// Keep-alive (command 100): the client's u32 tick count.
uint32_t decode_keep_alive(const Bytes& body);

// Submit batch (command 101): u32 count at 0, then count items of 332 bytes.
constexpr size_t kSubmitItemSize = 332;
constexpr size_t kSubmitTextSize = 180;
// The items, or nothing when the body's length is not exactly that of the
// count it announces.
std::optional<std::vector<SubmittedItem>> decode_submit_batch(const Bytes& body);

// The time record at an offset.
TimeRecord decode_time_record(const Bytes& body, size_t offset);

}  // namespace sms_sim::wire
