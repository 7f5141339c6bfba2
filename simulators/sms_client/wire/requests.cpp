/*
 * Decodes the bodies clients send by reading fields at fixed offsets into plain structs. Values
 * such as kind and signature are passed on unchecked, for the caller to judge; the submit batch is
 * the one decoder that can refuse a body, on its length.
 */
#include "wire/requests.h"

#include <algorithm>

namespace sms_sim::wire {

namespace {

// Copies the raw field bytes, not the decoded text, so the zero fill is part of the key: the user
// name "ab" gives 61 62 and six zero bytes.
CipherKey key_of_user_field(const Bytes& body, size_t offset) {
  CipherKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = byte_at(body, offset + i);
  return key;
}

SubmittedItem decode_submit_item(const Bytes& body, size_t at) {
  SubmittedItem item;
  item.filter_word_flag = u32_at(body, at + 0);
  item.value_at_4 = u32_at(body, at + 4);
  item.value_at_8 = u32_at(body, at + 8);
  item.value_at_12 = u32_at(body, at + 12);
  item.account = u32_at(body, at + 16);
  item.login_id = u32_at(body, at + 20);
  item.sender_extension = text_at(body, at + 24, 32);
  item.sdk = text_at(body, at + 56, 32);
  item.number = text_at(body, at + 88, 32);
  item.text = text_at(body, at + 120, kSubmitTextSize);
  item.time = decode_time_record(body, at + 300);
  for (size_t i = 316; i < kSubmitItemSize; ++i)
    if (byte_at(body, at + i) != 0) item.tail_zero = false;
  return item;
}

}  // namespace

LoginRequest decode_login_request(const Bytes& body) {
  LoginRequest request;
  request.kind = byte_at(body, 0);
  request.signature = u32_at(body, 4);
  request.user = text_at(body, 8, 32);
  // The 64 digits hold four cipher blocks of 16, enough for a password of 32 bytes.
  request.password_cipher = text_at(body, 40, 64);
  request.account = u32_at(body, 104);
  request.key = key_of_user_field(body, 8);
  return request;
}

PasswordChangeRequest decode_password_change_request(const Bytes& body) {
  PasswordChangeRequest request;
  request.kind = byte_at(body, 0);
  request.login_id = u32_at(body, 4);
  request.user = text_at(body, 8, 16);
  request.new_password_cipher = text_at(body, 24, 64);
  request.key = key_of_user_field(body, 8);
  return request;
}

AccountPair decode_account_pair(const Bytes& body) {
  return {u32_at(body, 0), u32_at(body, 4)};
}

StatusRequest decode_status_request(const Bytes& body) {
  // The u32 at 12 is skipped; the fourth value comes from 16.
  return {u32_at(body, 0), u32_at(body, 4), u32_at(body, 8), u32_at(body, 16)};
}

CancelRequest decode_cancel_request(const Bytes& body) {
  return {u32_at(body, 0), u32_at(body, 4), u32_at(body, 8), u32_at(body, 12), u32_at(body, 16)};
}

uint32_t decode_keep_alive(const Bytes& body) {
  return u32_at(body, 0);
}

std::optional<std::vector<SubmittedItem>> decode_submit_batch(const Bytes& body) {
  if (body.size() < 4) return std::nullopt;
  // Held in 64 bits so the product below cannot wrap: in 32-bit arithmetic a count of 0x40000000
  // times 332 would come to 0 and match a 4-byte body.
  uint64_t count = u32_at(body, 0);
  if (body.size() != 4 + count * kSubmitItemSize) return std::nullopt;
  std::vector<SubmittedItem> items;
  // The length check has tied the count to bytes really received, which bounds this allocation. A
  // count of 0 gives an empty list, not nothing.
  items.reserve(count);
  for (size_t i = 0; i < count; ++i)
    items.push_back(decode_submit_item(body, 4 + i * kSubmitItemSize));
  return items;
}

TimeRecord decode_time_record(const Bytes& body, size_t offset) {
  TimeRecord time;
  time.year = u16_at(body, offset + 0);
  time.month = u16_at(body, offset + 2);
  time.day_of_week = u16_at(body, offset + 4);
  time.day = u16_at(body, offset + 6);
  time.hour = u16_at(body, offset + 8);
  time.minute = u16_at(body, offset + 10);
  time.second = u16_at(body, offset + 12);
  time.milliseconds = u16_at(body, offset + 14);
  return time;
}

}  // namespace sms_sim::wire
