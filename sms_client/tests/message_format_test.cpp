// Header and body layouts: exact offsets on the encoding side, zero-extended
// reads and bounded counts on the decoding side.
#include <gtest/gtest.h>

#include "body_layouts.h"
#include "lzo_codec.h"
#include "message_header.h"

namespace parleto {
namespace {

// at() checks only the first byte, so the offset must leave four bytes before the end of the body,
// as 104 does in a 108-byte one.
uint32_t u32_at(const Bytes& b, size_t offset) {
  return get_u32(&b.at(offset));
}

TEST(MessageHeader, EncodesEveryFieldAtItsOffset) {
  // Each number has four different bytes, so a swapped order or a shifted field shows up.
  // 0xA1B2C3D4 must appear low byte first, as D4 C3 B2 A1 from offset 12, followed by the body
  // length at 16 and the compressed length at 20.
  MessageHeader header{command::kSubmit, true, 0xA1B2C3D4, 0x01020304, 0x0A0B0C0D};
  HeaderBytes bytes = encode_header(header);
  const HeaderBytes expected = {101,  1,    0,    0,    0xFF, 0xAF, 0x55, 0x0B, 2,    0,
                                0,    0,    0xD4, 0xC3, 0xB2, 0xA1, 0x04, 0x03, 0x02, 0x01,
                                0x0D, 0x0C, 0x0B, 0x0A, 0,    0,    0,    0};
  EXPECT_EQ(bytes, expected);

  MessageHeader back = decode_header(bytes.data());
  EXPECT_EQ(back.command, command::kSubmit);
  EXPECT_TRUE(back.compressed);
  EXPECT_EQ(back.login_id, 0xA1B2C3D4u);
  EXPECT_EQ(back.body_length, 0x01020304u);
  EXPECT_EQ(back.compressed_length, 0x0A0B0C0Du);
  // With the compressed flag set, the size on the wire is the compressed length; without it, the
  // plain body length counts, as the next test shows.
  EXPECT_EQ(back.wire_body_length(), 0x0A0B0C0Du);
}

TEST(MessageHeader, PlainBodyHasNoCompressedLengthAndReceiptIgnoresConstants) {
  // The 99 is a stray compressed length on an uncompressed header. The encoder must write 0 at
  // offset 20 in its place.
  MessageHeader header{command::kKeepAlive, false, 7, 4, 99};
  HeaderBytes bytes = encode_header(header);
  EXPECT_EQ(u32_at(Bytes(bytes.begin(), bytes.end()), 20), 0u);
  bytes[4] = bytes[5] = bytes[8] = 0x77;  // signature and version are not checked
  MessageHeader back = decode_header(bytes.data());
  EXPECT_FALSE(back.compressed);
  EXPECT_EQ(back.wire_body_length(), 4u);
  EXPECT_EQ(back.login_id, 7u);
}

TEST(MessageHeader, KeepAliveCarriesItsCompressedLength) {
  Bytes body = encode_keep_alive(0x12345678);
  ASSERT_EQ(body, (Bytes{0x78, 0x56, 0x34, 0x12}));
  auto packed = compress_body(body.data(), body.size());
  ASSERT_TRUE(packed);
  MessageHeader header{command::kKeepAlive, true, 0, 4, static_cast<uint32_t>(packed->size())};
  // The encoded array is a temporary that lives until the end of this statement, which is long
  // enough because back is a separate object.
  MessageHeader back = decode_header(encode_header(header).data());
  EXPECT_EQ(back.command, 100);
  EXPECT_EQ(back.body_length, 4u);
  EXPECT_EQ(back.compressed_length, packed->size());
}

TEST(LoginRequest, LaysOutFieldsAndZeroFillsTheRest) {
  Bytes body = encode_login_request({"user", "0123ABCD", 0xCAFE});
  ASSERT_EQ(body.size(), kLoginRequestSize);
  EXPECT_EQ(body[0], 2);
  EXPECT_EQ(u32_at(body, 4), 0x0B552716u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[8])), "user");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[40])), "0123ABCD");
  EXPECT_EQ(u32_at(body, 104), 0xCAFEu);
  // The probes sit at the edges: 1 to 3 follow the single byte at 0, 12 comes right after "user"
  // (8 + 4), 39 ends the user field, 48 comes right after the cipher text (40 + 8) and 103 ends
  // its field.
  for (size_t i : {1u, 2u, 3u, 12u, 39u, 48u, 103u}) EXPECT_EQ(body[i], 0) << "offset " << i;

  LoginRequest back = decode_login_request(BodyReader(body));
  EXPECT_EQ(back.user, "user");
  EXPECT_EQ(back.password_cipher, "0123ABCD");
  EXPECT_EQ(back.account, 0xCAFEu);
}

TEST(LoginRequest, TextFieldsKeepTheirTerminator) {
  // Both texts are too long on purpose. The user field spans 32 bytes (8 to 39) and keeps 31 of 40
  // characters; the cipher field spans 64 (40 to 103) and keeps 63 of 70. Without the zero at the
  // end, reading the user as a C string would run on into the cipher text.
  Bytes body = encode_login_request({std::string(40, 'u'), std::string(70, 'F'), 1});
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[8])).size(), 31u);
  EXPECT_EQ(body[39], 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[40])).size(), 63u);
  EXPECT_EQ(body[103], 0);
}

// A short name is padded with zeros and a long one is cut, so names that share their first eight
// bytes share a key.
TEST(LoginRequest, KeyIsTheFirstEightBytesOfTheZeroFilledUserField) {
  EXPECT_EQ(user_field_key("ab"), (std::array<uint8_t, 8>{'a', 'b', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(user_field_key("abcdefghij"),
            (std::array<uint8_t, 8>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST(LoginReply, ReadsFieldsAndTheCmRecordOnlyFromA360ByteBody) {
  LoginReply reply;
  reply.result = 0;
  reply.value_at_4 = 44;
  reply.value_at_8 = 88;
  reply.login_id = 0x55AA;
  reply.account_flags = kFilterWordFlag | kRtxFlag;
  reply.has_cm_record = true;
  reply.cm_record.set_text("caption");
  reply.cm_record.set_in_front(0);
  reply.cm_record.set_max_part_length(60);
  Bytes body = encode_login_reply(reply);
  // The record starts at 252 and takes the last 108 bytes, which is why its presence changes the
  // body size.
  ASSERT_EQ(body.size(), 360u);
  EXPECT_EQ(u32_at(body, 12), 0x55AAu);
  EXPECT_EQ(u32_at(body, 248), 0x48u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[252])), "caption");
  EXPECT_EQ(u32_at(body, 252 + 36), 60u);

  LoginReply back = decode_login_reply(BodyReader(body), 360);
  EXPECT_EQ(back.login_id, 0x55AAu);
  EXPECT_EQ(back.value_at_4, 44u);
  EXPECT_EQ(back.value_at_8, 88u);
  EXPECT_EQ(back.account_flags, 0x48u);
  ASSERT_TRUE(back.has_cm_record);
  EXPECT_EQ(back.cm_record.text(), "caption");
  EXPECT_EQ(back.cm_record.max_part_length(), 60);
  // The raw account record keeps body offsets: index 12 holds the low byte of the login id 0x55AA.
  EXPECT_EQ(back.account_record[12], 0xAA);

  // The header's body length decides, not the bytes that happen to be there.
  EXPECT_FALSE(decode_login_reply(BodyReader(body), 361).has_cm_record);
}

// Reads past the end give zero instead of failing, so the login id at 12 and the flags at 248 come
// out as 0 from a one-byte body.
TEST(LoginReply, ShortBodyReadsAsZeros) {
  Bytes body = {6};
  LoginReply back = decode_login_reply(BodyReader(body), 1);
  EXPECT_EQ(back.result, 6);
  EXPECT_EQ(back.login_id, 0u);
  EXPECT_EQ(back.account_flags, 0u);
  EXPECT_FALSE(back.has_cm_record);
}

TEST(RequestBodies, FixedLayouts) {
  struct Case {
    const char* name;
    Bytes body;
    size_t size;
    // Pairs of byte offset and the 32-bit value expected there. The rows for the two longer
    // requests include the last word, 48 of 52 bytes and 16 of 20, to show that the tail is zero.
    std::vector<std::pair<size_t, uint32_t>> words;
  };
  const Case cases[] = {
      {"account pair", encode_account_pair({7, 9}), 8, {{0, 7}, {4, 9}}},
      {"status request",
       encode_status_request(7, 1234),
       52,
       {{0, 7}, {4, 1}, {8, 1234}, {12, 0}, {16, 1}, {48, 0}}},
      {"cancel request",
       encode_cancel_request(7, 9, 1234),
       20,
       {{0, 7}, {4, 9}, {8, 1}, {12, 1234}, {16, 0}}},
      {"keep-alive", encode_keep_alive(5), 4, {{0, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.body.size(), c.size);
    for (auto [offset, value] : c.words) EXPECT_EQ(u32_at(c.body, offset), value) << offset;
  }
  // These two lines pick rows by index, so keep the status request second and the cancel request
  // third when adding rows.
  EXPECT_EQ(decode_status_request_message_id(BodyReader(cases[1].body)), 1234u);
  EXPECT_EQ(decode_cancel_request_message_id(BodyReader(cases[2].body)), 1234u);
}

TEST(RequestBodies, PasswordChangeFitsFifteenUserBytes) {
  // The user field runs from 8 to 23, which leaves 15 characters and a terminator before the
  // cipher text at 24.
  Bytes body = encode_password_change_request({0x99, "a-very-long-user-name", "ABCDEF"});
  ASSERT_EQ(body.size(), kPasswordChangeRequestSize);
  EXPECT_EQ(body[0], 1);
  EXPECT_EQ(u32_at(body, 4), 0x99u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[8])), "a-very-long-use");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[24])), "ABCDEF");
  PasswordChangeRequest back = decode_password_change_request(BodyReader(body));
  EXPECT_EQ(back.login_id, 0x99u);
  EXPECT_EQ(back.new_password_cipher, "ABCDEF");
}

// The size must cover the highest offset plus four, as 140 does for a word at 136. Negative values
// are stored as their two's complement bits.
Bytes reply_with(const std::vector<std::pair<size_t, int32_t>>& words, size_t size) {
  BodyWriter writer(size);
  for (auto [offset, value] : words) writer.u32(offset, static_cast<uint32_t>(value));
  return writer.take();
}

TEST(ReplyBodies, AvailableStatusAndCancelRules) {
  struct Case {
    const char* name;
    // The decoders share one signature, so a plain function pointer lets a single table cover
    // three reply kinds. Results below zero are codes made by the decoder: a cancel word of -2
    // becomes -3, while 1000 becomes -5 because only values above it count as done.
    int32_t (*decode)(const BodyReader&);
    Bytes body;
    int32_t expected;
  };
  const Case cases[] = {
      {"available: B = -100 gives A", decode_available_messages,
       reply_with({{76, 500}, {136, -100}}, 140), 500},
      {"available: smaller of A and B", decode_available_messages,
       reply_with({{76, 500}, {136, 30}}, 140), 30},
      {"available: A smaller", decode_available_messages, reply_with({{76, 20}, {136, 30}}, 140),
       20},
      {"status: present", decode_status_reply, reply_with({{0, 1}, {12, 3}}, 16), 3},
      {"status: negative is -3", decode_status_reply, reply_with({{0, 1}, {12, -9}}, 16), -3},
      {"status: absent is 0", decode_status_reply, reply_with({{0, 2}, {12, 3}}, 16), 0},
      {"status: empty body is 0", decode_status_reply, Bytes{}, 0},
      {"cancel: done", decode_cancel_reply, reply_with({{0, 1}, {4, 1001}}, 8), 1},
      {"cancel: Y=1000 not done", decode_cancel_reply, reply_with({{0, 1}, {4, 1000}}, 8), -5},
      {"cancel: Y=-2", decode_cancel_reply, reply_with({{0, 1}, {4, -2}}, 8), -3},
      {"cancel: Y=-3", decode_cancel_reply, reply_with({{0, 1}, {4, -3}}, 8), -4},
      {"cancel: X not positive", decode_cancel_reply, reply_with({{0, 0}, {4, 1001}}, 8), -5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(BodyReader(c.body)), c.expected) << c.name;
}

TEST(Lists, KeepAtMost500EntriesAndNeverReadACountBeyondTheBody) {
  std::vector<ListEntry> entries(501);
  // Marks each entry with the low byte of its index. The last one kept, 499, reads 243, which
  // shows that the first 500 survive and the surplus entry is dropped from the end.
  for (size_t i = 0; i < entries.size(); ++i) entries[i][0] = static_cast<uint8_t>(i);
  Bytes body = encode_list(entries);
  ASSERT_EQ(body.size(), 4 + 501 * 32u);
  auto back = decode_list(BodyReader(body));
  ASSERT_EQ(back.size(), 500u);
  EXPECT_EQ(back[499][0], static_cast<uint8_t>(499));

  // -1 reads as 0xFFFFFFFF when unsigned. The 64 bytes after the count hold two 32-byte entries,
  // so the result stops at two.
  Bytes lying = reply_with({{0, -1}}, 4 + 2 * 32);  // announces 4 billion entries
  EXPECT_EQ(decode_list(BodyReader(lying)).size(), 2u);
}

TEST(SubmitBatch, ItemLayoutAndRoundTrip) {
  SubmitItem item;
  item.flag_or_status = 1;
  item.account = 7;
  item.login_id = 9;
  item.sender_extension = "01";
  item.number = "13800138000";
  item.text = "hello";
  item.send_time = {2024, 5, 0, 6, 7, 8, 9, 0};
  Bytes body = encode_submit_batch({item, item});
  ASSERT_EQ(body.size(), 4 + 2 * 332u);
  EXPECT_EQ(u32_at(body, 0), 2u);
  // Checking the second item also proves the 332-byte stride: it starts at 336, after the count
  // word and one whole item.
  const size_t second = 4 + 332;
  EXPECT_EQ(u32_at(body, second + 4), 1u);
  EXPECT_EQ(u32_at(body, second + 8), 1u);
  // None of the fields set above holds this text, yet it must be on the wire.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[second + 56])), "SDK");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[second + 88])), "13800138000");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[second + 120])), "hello");
  // The time is a row of 16-bit values from offset 300. The low byte of 2024 is 232, and the
  // fourth value, day 6, lies at 300 + 3 * 2 = 306.
  EXPECT_EQ(body[second + 300], 2024 & 0xFF);
  EXPECT_EQ(body[second + 306], 6);

  auto back = decode_submit_batch(BodyReader(body));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].number, "13800138000");
  EXPECT_EQ(back[1].send_time.minute, 8);
  EXPECT_EQ(back[1].login_id, 9u);
}

TEST(Inbound, BothFormsDecodeTheirOwnOffsets) {
  InboundRecord record{
      "13900000001", "106", "third", "text of the message", {2023, 12, 0, 31, 23, 59, 58, 0}};
  for (InboundForm form : {InboundForm::kShort, InboundForm::kLong}) {
    SCOPED_TRACE(form == InboundForm::kShort ? "short" : "long");
    // The blank second record checks the stride of each form and that unset text decodes as empty.
    Bytes body = encode_inbound({record, InboundRecord{}}, form);
    size_t record_size = form == InboundForm::kShort ? 232 : 324;
    ASSERT_EQ(body.size(), 4 + 2 * record_size);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[4 + 4])), "13900000001");
    auto back = decode_inbound(BodyReader(body), form);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].sender, "13900000001");
    EXPECT_EQ(back[0].second_number, "106");
    EXPECT_EQ(back[0].text, "text of the message");
    // The short form does not carry the third text, so it is lost in the round trip and comes back
    // empty.
    EXPECT_EQ(back[0].third_text, form == InboundForm::kLong ? "third" : "");
    // The third time value, 0 here, is left out of the text.
    EXPECT_EQ(inbound_time_text(back[0].time), "2023.12.31 23:59:58");
    EXPECT_TRUE(back[1].sender.empty());
  }
  Bytes body = encode_inbound({record}, InboundForm::kLong);
  // The leading 4 skips the count word. In the long form the time at 308 takes 16 bytes and so
  // ends the 324-byte record.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[4 + 52])), "text of the message");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&body[4 + 284])), "third");
  EXPECT_EQ(body[4 + 308], 2023 & 0xFF);
}

}  // namespace
}  // namespace parleto
