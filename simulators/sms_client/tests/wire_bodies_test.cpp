// The simulator's body layouts: requests built byte by byte from the
// message tables, and the replies it encodes read back byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "wire/replies.h"
#include "wire/requests.h"

namespace sms_sim::wire {
namespace {

// Writes bytes into a body at an offset, growing it as needed.
void put(Bytes& body, size_t offset, std::initializer_list<uint8_t> bytes) {
  // The resize zero-fills any gap and never shrinks, so a body built at its full size keeps that
  // size when a field is written into it.
  if (body.size() < offset + bytes.size()) body.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), body.begin() + offset);
}

// Writes no terminator and never grows the body: at() throws past the end. The byte after the text
// must already be zero for a shorter string to end there.
void put_text(Bytes& body, size_t offset, const char* text) {
  for (size_t i = 0; text[i]; ++i) body.at(offset + i) = static_cast<uint8_t>(text[i]);
}

// Stops at the first NUL or at the end of the body, not at the field's width, so a completely full
// field would run on into the next one.
std::string text(const Bytes& body, size_t offset) {
  return std::string(
      reinterpret_cast<const char*>(&body.at(offset)),
      strnlen(reinterpret_cast<const char*>(&body.at(offset)), body.size() - offset));
}

// The top byte is cast before its shift because a byte promotes to signed int, where a value of
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t le32(const Bytes& body, size_t offset) {
  return body.at(offset) | body.at(offset + 1) << 8 | body.at(offset + 2) << 16 |
         static_cast<uint32_t>(body.at(offset + 3)) << 24;
}

TEST(SimWireRequests, LoginRequest) {
  Bytes body(108);
  put(body, 0, {0x02});
  // Integers are little-endian: 16 27 55 0B reads back as 0x0B552716.
  put(body, 4, {0x16, 0x27, 0x55, 0x0B});
  put_text(body, 8, "demo");
  put_text(body, 40, "550D42CC79FD284C");
  put(body, 104, {0x39, 0x30, 0x00, 0x00});  // 12345
  LoginRequest request = decode_login_request(body);
  EXPECT_EQ(request.kind, 2);
  EXPECT_EQ(request.signature, 0x0B552716u);
  EXPECT_EQ(request.user, "demo");
  EXPECT_EQ(request.password_cipher, "550D42CC79FD284C");
  EXPECT_EQ(request.account, 12345u);
  // The key comes from the user field itself: the four letters of the name, then the zero bytes
  // that follow them in the body.
  EXPECT_EQ(request.key, (CipherKey{'d', 'e', 'm', 'o', 0, 0, 0, 0}));
}

TEST(SimWireRequests, PasswordChangeRequestKeyIsTheSixteenByteUserField) {
  Bytes body(88);
  put(body, 0, {0x01});
  put(body, 4, {0x34, 0x12, 0x00, 0x00});
  put_text(body, 8, "operator_longest");  // 16 bytes: fills the field
  put_text(body, 24, "26EEC76446534E10");
  PasswordChangeRequest request = decode_password_change_request(body);
  EXPECT_EQ(request.kind, 1);
  EXPECT_EQ(request.login_id, 0x1234u);
  EXPECT_EQ(request.user, "operator_longest");
  EXPECT_EQ(request.new_password_cipher, "26EEC76446534E10");
  // Only the first eight bytes of the name are expected in the key; "_longest" fills the rest of
  // the field but does not show up here.
  EXPECT_EQ(request.key, (CipherKey{'o', 'p', 'e', 'r', 'a', 't', 'o', 'r'}));
}

TEST(SimWireRequests, SmallRequestsAndShortBodies) {
  Bytes pair{0x39, 0x30, 0, 0, 0x34, 0x12, 0, 0};
  EXPECT_EQ(decode_account_pair(pair).account, 12345u);
  EXPECT_EQ(decode_account_pair(pair).login_id, 0x1234u);

  Bytes status(52);
  put(status, 0, {0x39, 0x30});
  put(status, 4, {1});
  put(status, 8, {0xE9, 0x03});  // 1001
  put(status, 16, {1});
  StatusRequest s = decode_status_request(status);
  EXPECT_EQ(s.account, 12345u);
  EXPECT_EQ(s.value_at_4, 1u);
  EXPECT_EQ(s.message_id, 1001u);
  EXPECT_EQ(s.value_at_16, 1u);

  Bytes cancel(20);
  put(cancel, 0, {0x39, 0x30});
  put(cancel, 4, {0x34, 0x12});
  put(cancel, 8, {1});
  put(cancel, 12, {0xEA, 0x03});  // 1002
  CancelRequest c = decode_cancel_request(cancel);
  EXPECT_EQ(c.account, 12345u);
  EXPECT_EQ(c.login_id, 0x1234u);
  EXPECT_EQ(c.value_at_8, 1u);
  EXPECT_EQ(c.message_id, 1002u);
  // Nothing was put at offset 16, so this checks that the 20-byte body's untouched last field
  // reads as zero.
  EXPECT_EQ(c.value_at_16, 0u);

  EXPECT_EQ(decode_keep_alive({0x78, 0x56, 0x34, 0x12}), 0x12345678u);
  // A short body reads as zeros beyond its end.
  EXPECT_EQ(decode_keep_alive({0x78}), 0x78u);
  // The message id sits at offset 12, well past this one-byte body, so it must come back as zero
  // rather than as stray memory.
  EXPECT_EQ(decode_cancel_request({0x01}).message_id, 0u);
  EXPECT_EQ(decode_login_request({}).user, "");
}

// Builds a count of 1 and one 332-byte item, 336 bytes in all. The decode, length and submit-reply
// tests share it, so a changed offset or value here affects all three.
Bytes one_item_batch() {
  Bytes body(4 + 332);
  put(body, 0, {1});
  size_t at = 4;
  put(body, at + 0, {1});  // filter-word flag
  put(body, at + 4, {1});
  put(body, at + 8, {1});
  put(body, at + 16, {0x39, 0x30});
  put(body, at + 20, {0x34, 0x12});
  put_text(body, at + 24, "8001");
  put_text(body, at + 56, "SDK");
  put_text(body, at + 88, "13800138000");
  put_text(body, at + 120, "\xC4\xE3\xBA\xC3[sim]");  // GBK "ni hao" and the caption
  // Eight 16-bit values: EA 07 is 0x07EA = 2026, then 12, 0, 24, 18, 30, 5 and 0. They end at item
  // offset 316, and the 16 bytes after that stay zero as the tail.
  put(body, at + 300, {0xEA, 0x07, 12, 0, 0, 0, 24, 0, 18, 0, 30, 0, 5, 0, 0, 0});
  return body;
}

TEST(SimWireRequests, SubmitBatchItemFields) {
  auto items = decode_submit_batch(one_item_batch());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const SubmittedItem& item = items->front();
  EXPECT_EQ(item.filter_word_flag, 1u);
  EXPECT_EQ(item.value_at_4, 1u);
  EXPECT_EQ(item.value_at_8, 1u);
  // The fixture leaves offset 12 zero; the submit reply later puts the message id in this same
  // place.
  EXPECT_EQ(item.value_at_12, 0u);
  EXPECT_EQ(item.account, 12345u);
  EXPECT_EQ(item.login_id, 0x1234u);
  EXPECT_EQ(item.sender_extension, "8001");
  EXPECT_EQ(item.sdk, "SDK");
  EXPECT_EQ(item.number, "13800138000");
  EXPECT_EQ(item.text, "\xC4\xE3\xBA\xC3[sim]");
  EXPECT_EQ(item.time, (TimeRecord{2026, 12, 0, 24, 18, 30, 5, 0}));
  EXPECT_TRUE(item.tail_zero);
}

TEST(SimWireRequests, SubmitBatchLengthMustMatchItsCount) {
  Bytes good = one_item_batch();
  Bytes extra = good;
  extra.push_back(0);
  Bytes short_one(good.begin(), good.end() - 1);
  Bytes two_announced = good;
  two_announced[0] = 2;
  Bytes huge_count = good;
  // A count of 0xFFFFFFFF times 332 does not fit in 32 bits, so the length check must hold for
  // products of that size too.
  put(huge_count, 0, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(decode_submit_batch(good));
  EXPECT_EQ(decode_submit_batch({0, 0, 0, 0})->size(), 0u);  // an empty batch is a batch
  // The cases are one byte too many (337), one too few (335), a count of 2 that would need 4 + 2 *
  // 332 = 668 bytes, the huge count, and two bodies too short to hold a count.
  for (const Bytes& bad : {extra, short_one, two_announced, huge_count, Bytes{}, Bytes{0, 0}})
    EXPECT_FALSE(decode_submit_batch(bad)) << bad.size();
  // The tail of an item must be zero.
  Bytes dirty_tail = good;
  // Item offset 320 lies past the time record. A nonzero byte there does not reject the batch: it
  // still decodes, and only tail_zero turns false.
  dirty_tail[4 + 320] = 1;
  EXPECT_FALSE(decode_submit_batch(dirty_tail)->front().tail_zero);
}

TEST(SimWireReplies, LoginReplyWithAndWithoutTheCmRecord) {
  LoginReply reply;
  reply.result = 0;
  reply.value_at_4 = 0x11223344;
  reply.value_at_8 = 0x55667788;
  reply.login_id = 0x1234;
  reply.account_flags = 0x48;
  reply.cm_record = {"[cm]", 1, 45};
  // with_cm_record has not been touched yet, so its default includes the record: 252 bytes of
  // reply plus 108 of record make 360.
  Bytes with = encode_login_reply(reply);
  ASSERT_EQ(with.size(), 360u);
  EXPECT_EQ(with[0], 0);
  EXPECT_EQ(le32(with, 4), 0x11223344u);
  EXPECT_EQ(le32(with, 8), 0x55667788u);
  EXPECT_EQ(le32(with, 12), 0x1234u);
  EXPECT_EQ(le32(with, 248), 0x48u);
  EXPECT_EQ(text(with, 252), "[cm]");
  EXPECT_EQ(le32(with, 252 + 32), 1u);
  EXPECT_EQ(le32(with, 252 + 36), 45u);
  // The record uses its first 40 bytes, 32 of text and two integers; the other 68 must go out as
  // zeros.
  for (size_t i = 252 + 40; i < 360; ++i) EXPECT_EQ(with[i], 0) << i;

  reply.with_cm_record = false;
  reply.result = 6;
  Bytes without = encode_login_reply(reply);
  ASSERT_EQ(without.size(), 252u);
  EXPECT_EQ(without[0], 6);
}

TEST(SimWireReplies, CmRecordCarriesOutOfRangeValuesAndAFullTextField) {
  Bytes record = encode_cm_record({std::string(32, 'c'), 0xFFFFFFFF, -5});
  ASSERT_EQ(record.size(), 108u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(record[i], 'c');  // no terminator: the field is full
  EXPECT_EQ(le32(record, 32), 0xFFFFFFFFu);
  // Negative values travel as two's complement: -5 becomes 0xFFFFFFFB. The encoder passes such
  // values through instead of clamping them.
  EXPECT_EQ(le32(record, 36), 0xFFFFFFFBu);
  // A longer text is cut to its field.
  EXPECT_EQ(encode_cm_record({std::string(40, 'c'), 1, 70})[32], 1);
}

TEST(SimWireReplies, SmallReplies) {
  EXPECT_EQ(encode_password_change_reply(0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(encode_password_change_reply(3)[0], 3);
  Bytes available = encode_available_messages_reply(250, -100);
  ASSERT_EQ(available.size(), 140u);
  EXPECT_EQ(le32(available, 76), 250u);
  EXPECT_EQ(le32(available, 136), 0xFFFFFF9Cu);
  EXPECT_EQ(encode_status_reply(1, -7),
            (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(encode_cancel_reply(1, 1001), (Bytes{1, 0, 0, 0, 0xE9, 0x03, 0, 0}));
}

TEST(SimWireReplies, ListsOfThirtyTwoByteEntries) {
  // Each entry has 30 bytes for the word, the match mode at 30 and a zero at 31, so the 31-letter
  // word is one letter too long.
  Bytes words = encode_filter_word_list({{"bad", '0'}, {std::string(31, 'w'), '1'}});
  ASSERT_EQ(words.size(), 4u + 2 * 32);
  EXPECT_EQ(le32(words, 0), 2u);
  EXPECT_EQ(text(words, 4), "bad");
  EXPECT_EQ(words[4 + 30], '0');
  EXPECT_EQ(words[4 + 31], 0);
  // A word is cut before the match-mode byte.
  EXPECT_EQ(words[36 + 29], 'w');
  // The second entry starts at 4 + 32 = 36. Without the cut, the last 'w' would land on this mode
  // byte.
  EXPECT_EQ(words[36 + 30], '1');
  EXPECT_EQ(words[36 + 31], 0);

  Bytes numbers = encode_blocked_number_list({"13800138000", "0755123456"});
  ASSERT_EQ(numbers.size(), 4u + 2 * 32);
  EXPECT_EQ(le32(numbers, 0), 2u);
  EXPECT_EQ(text(numbers, 4), "13800138000");
  EXPECT_EQ(text(numbers, 36), "0755123456");
  // An empty list still sends its four-byte count.
  EXPECT_EQ(encode_blocked_number_list({}), (Bytes{0, 0, 0, 0}));
}

TEST(SimWireReplies, SubmitReplyEchoesEachItemWithStatusIdAndNumber) {
  auto items = decode_submit_batch(one_item_batch());
  ASSERT_TRUE(items);
  // A reference, not a copy: the edits below must reach the items that are passed to the encoder.
  SubmittedItem& item = items->front();
  item.status = 0;
  item.message_id = 0x01020304;
  item.echoed_number = "913800138000";
  Bytes reply = encode_submit_reply(*items);
  // The expected reply starts as the request, so any byte the encoder fails to echo, apart from
  // the three fields patched below, breaks the comparison.
  Bytes expected = one_item_batch();
  put(expected, 4 + 0, {0});                   // status replaces the flag
  put(expected, 4 + 12, {4, 3, 2, 1});         // the message id
  put_text(expected, 4 + 88, "913800138000");  // the echoed number
  EXPECT_EQ(reply, expected);
}

TEST(SimWireReplies, InboundRecordsInBothForms) {
  InboundMessage message{"13900139000", "106", "third", "\xC4\xE3\xBA\xC3", 2026, 12, 24, 8, 9, 10};
  // The second, default-made message checks that a record with no values still takes up its full
  // 232 bytes.
  Bytes shorter = encode_inbound({message, {}}, InboundForm::kShort);
  ASSERT_EQ(shorter.size(), 4u + 2 * 232);
  EXPECT_EQ(le32(shorter, 0), 2u);
  EXPECT_EQ(le32(shorter, 4), 0u);
  EXPECT_EQ(text(shorter, 4 + 4), "13900139000");
  EXPECT_EQ(text(shorter, 4 + 20), "106");
  EXPECT_EQ(text(shorter, 4 + 36), "\xC4\xE3\xBA\xC3");
  EXPECT_EQ(Bytes(shorter.begin() + 4 + 216, shorter.begin() + 4 + 232),
            (Bytes{0xEA, 0x07, 12, 0, 0, 0, 24, 0, 8, 0, 9, 0, 10, 0, 0, 0}));
  // The second record starts at 4 + 232 = 236, and its number field is 4 bytes in.
  EXPECT_EQ(text(shorter, 236 + 4), "");  // the empty record stays empty

  Bytes longer = encode_inbound({message}, InboundForm::kLong);
  ASSERT_EQ(longer.size(), 4u + 324);
  EXPECT_EQ(text(longer, 4 + 4), "13900139000");
  EXPECT_EQ(text(longer, 4 + 28), "106");
  EXPECT_EQ(text(longer, 4 + 52), "\xC4\xE3\xBA\xC3");
  // The long form carries the third string at 284, ahead of the time at 308.
  EXPECT_EQ(text(longer, 4 + 284), "third");
  EXPECT_EQ(Bytes(longer.begin() + 4 + 308, longer.end()),
            (Bytes{0xEA, 0x07, 12, 0, 0, 0, 24, 0, 8, 0, 9, 0, 10, 0, 0, 0}));

  // Values are cut to their fields: a 16-byte sender fills the short form's
  // field and the second number still starts at 20.
  Bytes full = encode_inbound({{std::string(20, '1'), "2", "", "t"}}, InboundForm::kShort);
  // Four of the twenty digits must be dropped, or they would spill into offsets 20 to 23 of the
  // record.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(full[4 + 4 + i], '1');
  EXPECT_EQ(text(full, 4 + 20), "2");
}

}  // namespace
}  // namespace sms_sim::wire
