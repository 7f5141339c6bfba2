// Resets, rates, selection, power and single block exchanges of the
// processor card and the SAMs.
#include "card_channel.h"

#include <algorithm>
#include <cstring>

#include "corvil.h"
#include "link.h"
#include "reader_open.h"

namespace corvil {

// A reset without data is AA 20 80 05 20 00 00 00 00 and check byte 2F, ten bytes in all. The
// length byte counts the channel byte, the four zeros after it and the data; those zeros come from
// the array's initialiser, not from this constructor.
BlockFrame::BlockFrame(uint8_t command, uint8_t channel, std::span<const uint8_t> data,
                       CheckOver check) {
  // Longer data would be cut silently, so command_response refuses it beforehand. At 250 bytes the
  // length byte becomes 255, the most it can hold.
  const size_t n = std::min(data.size(), static_cast<size_t>(kMaxBlockLength));
  const bool long_form = command == kResetCard || command == kExchangeBlock;
  bytes_[0] = kCommandStart;
  bytes_[1] = command;
  bytes_[2] = long_form ? 0x80 : 0x00;
  bytes_[3] = static_cast<uint8_t>(n + 5);
  bytes_[4] = channel;
  std::copy_n(data.begin(), n, bytes_.begin() + kHeaderSize);
  size_ = kHeaderSize + n + 1;
  const size_t covered = check == CheckOver::whole_frame ? size_ - 1 : kHeaderSize;
  bytes_[size_ - 1] = xor_of(bytes_.data(), covered);
}

Status exchange(int32_t handle, const uint8_t* frame, size_t size, ReplyArea& reply) {
  // The status byte is read only after both link steps succeeded; after a failure the area may
  // hold no reply.
  if (Status s = send_cmd(handle, frame, size); s != kOk) return s;
  if (Status s = recv_reply(handle, reply); s != kOk) return s;
  return reply.status() == 0 ? kOk : from_reader_status(reply.status());
}

// A non-zero reader status is repeated just like a link failure, and the whole frame goes out
// again each time. `attempts` must be at least 1: with 0 nothing is sent and the result is still
// kOk.
Status exchange_with_attempts(int32_t handle, const uint8_t* frame, size_t size, ReplyArea& reply,
                              int attempts) {
  Status last = kOk;
  for (int i = 0; i < attempts; ++i) {
    last = exchange(handle, frame, size, reply);
    if (last == kOk) break;
  }
  return last;
}

namespace {

constexpr int kResetAttempts = 4;
constexpr int kCommandResponseAttempts = 3;

// The length of the reply is not handed back, so the caller has to take it from the block itself.
Status command_response(int32_t handle, uint8_t channel, int16_t n, const uint8_t* block,
                        uint8_t* reply_block) {
  // Tested while n is still signed: a negative n cast to size_t would become a huge span length.
  if (n < 1 || n > kMaxBlockLength) return kBadLength;
  BlockFrame frame(kExchangeBlock, channel, std::span<const uint8_t>(block, static_cast<size_t>(n)),
                   CheckOver::header_only);
  CardReply reply;
  Status s =
      exchange_with_attempts(handle, frame.bytes(), frame.size(), reply, kCommandResponseAttempts);
  if (s != kOk) return s;
  if (reply.data_length() > kMaxAnswerLength) return kReplyTooLong;
  std::memcpy(reply_block, reply.data(), reply.data_length());
  return kOk;
}

// Sends the reset once, where cpu_reset makes up to four attempts, and hands back the length of
// the answer. On failure neither `length` nor `answer` is written.
Status reset_channel(int32_t handle, uint8_t channel, int16_t* length, uint8_t* answer) {
  BlockFrame frame(kResetCard, channel, {}, CheckOver::whole_frame);
  CardReply reply;
  if (Status s = exchange(handle, frame.bytes(), frame.size(), reply); s != kOk) return s;
  if (reply.data_length() > kMaxAnswerLength) return kReplyTooLong;
  const size_t n = reply.data_length();
  std::memcpy(answer, reply.data(), n);
  *length = static_cast<int16_t>(n);
  return kOk;
}

Status simple_command(int32_t handle, uint8_t code, uint8_t channel,
                      std::initializer_list<uint8_t> data) {
  // The channel byte and four zeros precede the data, which leaves room for one data byte. For
  // slot 2 and rate 3 the payload is 22 00 00 00 00 03, and the frame is AA 22 00 06, that payload
  // and BCC AF.
  uint8_t payload[6] = {channel, 0, 0, 0, 0, 0};
  std::copy(data.begin(), data.end(), payload + 5);
  CommandFrame built(code, std::span<const uint8_t>(payload, 5 + data.size()));
  ServiceReply reply;
  return transact(handle, built, reply);
}

}  // namespace
}  // namespace corvil

using namespace corvil;

extern "C" {

CORVIL_API int16_t CORVIL_CALL cpu_reset(int32_t handle, unsigned char* answer) {
  if (!reader_open()) return kNoReader;
  BlockFrame frame(kResetCard, kUserCardChannel, {}, CheckOver::whole_frame);
  CardReply reply;
  Status s = exchange_with_attempts(handle, frame.bytes(), frame.size(), reply, kResetAttempts);
  if (s != kOk) return s;
  if (reply.data_length() > kMaxAnswerLength) return kReplyTooLong;
  std::memcpy(answer, reply.data(), reply.data_length());
  return kOk;
}

CORVIL_API int16_t CORVIL_CALL cpu_comres(int32_t handle, int16_t n, const unsigned char* block,
                                          unsigned char* reply_block) {
  if (!reader_open()) return kNoReader;
  return command_response(handle, kUserCardChannel, n, block, reply_block);
}

// Differs from cpu_comres only in the channel byte, 0x21 instead of 0x20.
CORVIL_API int16_t CORVIL_CALL sam_comres(int32_t handle, int16_t n, const unsigned char* block,
                                          unsigned char* reply_block) {
  if (!reader_open()) return kNoReader;
  return command_response(handle, kSamChannel, n, block, reply_block);
}

CORVIL_API int16_t CORVIL_CALL set_card_baud(int32_t handle, unsigned char slot,
                                             unsigned char rate) {
  if (!reader_open()) return kNoReader;
  // Slots 0 to 3 give the channel bytes 0x20 to 0x23.
  if (slot > kHighestSlot) return kBadSlot;
  return simple_command(handle, kSetCardRate, static_cast<uint8_t>(kUserCardChannel + slot),
                        {rate});
}

// The SAMs are powered with the card contacts: the same reader commands.
CORVIL_API int16_t CORVIL_CALL sam_power_on(int32_t handle) {
  if (!reader_open()) return kNoReader;
  return turn_on(handle);
}

CORVIL_API int16_t CORVIL_CALL sam_power_down(int32_t handle) {
  if (!reader_open()) return kNoReader;
  return turn_off(handle);
}

CORVIL_API int16_t CORVIL_CALL sam_select(int32_t handle, unsigned char selector) {
  if (!reader_open()) return kNoReader;
  return simple_command(handle, kSelectSam, kSamChannel, {selector});
}

CORVIL_API int16_t CORVIL_CALL sam_reset(int32_t handle, int16_t* length, unsigned char* answer) {
  if (!reader_open()) return kNoReader;
  *length = 0;
  return reset_channel(handle, kSamChannel, length, answer);
}

CORVIL_API int16_t CORVIL_CALL sam_slt_reset(int32_t handle, unsigned char slot, int16_t* length,
                                             unsigned char* answer) {
  if (!reader_open()) return kNoReader;
  *length = 0;
  // `length` is already zero here, so a refused slot reports an empty answer; after kNoReader it
  // keeps the caller's value.
  if (slot > kHighestSlot) return kBadSlot;
  return reset_channel(handle, static_cast<uint8_t>(kUserCardChannel + slot), length, answer);
}

}  // extern "C"
