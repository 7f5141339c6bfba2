// Hex text, number normal form and validity, time records and texts, and
// the host/wire character-set boundary.
#include "text_rules.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "wire_charset.h"

namespace parleto {
namespace {

TEST(HexText, EncodesUppercaseAndDecodesEitherCase) {
  const Bytes bytes = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(hex_encode(bytes.data(), bytes.size()), "000FA5FF");
  EXPECT_EQ(hex_decode("000fa5FF"), bytes);
  EXPECT_EQ(hex_decode("000FA5FF7"), bytes);           // trailing odd character ignored
  EXPECT_EQ(hex_decode("zz1g"), (Bytes{0x00, 0x10}));  // non-hex characters count as 0
  EXPECT_TRUE(hex_decode("").empty());
}

// A leading 0 is removed only in front of a mobile number: "013800138000" loses it, "01012345678"
// keeps it as a fixed line. Valid numbers have 11 characters beginning 13 or 15, or 11 to 12
// beginning 0.
TEST(NumberNormalForm, RemovesOnePrefixInOrder) {
  struct Case {
    const char* given;
    const char* normal;
    bool valid;
  };
  const Case cases[] = {
      {"13800138000", "13800138000", true},
      {"+8613800138000", "13800138000", true},
      {"008613800138000", "13800138000", true},
      {"8613800138000", "13800138000", true},
      {"013800138000", "13800138000", true},
      {"015912345678", "15912345678", true},
      {"+13800138000", "13800138000", true},
      {"0013800138000", "13800138000", true},
      {"+860123456789", "0123456789", false},     // 10 characters beginning 0
      {"01012345678", "01012345678", true},       // fixed line, 11 characters
      {"010123456789", "010123456789", true},     // fixed line, 12 characters
      {"0101234567890", "0101234567890", false},  // 13 characters beginning 0
      {"14800138000", "14800138000", false},      // mobile numbers begin 13 or 15
      {"1380013800", "1380013800", false},        // 10 digits
      {"138001380001", "138001380001", false},    // 12 digits
      {"1380013800a", "1380013800a", false},
      {"1380013800+", "1380013800+", true},  // '+' counts as a digit here
      {"", "", false},
      {"86", "", false},
  };
  for (const Case& c : cases) {
    // Validity is checked on the normal form, as the length and first digits count only after the
    // prefix has gone.
    std::string normal = normalise_number(c.given);
    EXPECT_EQ(normal, c.normal) << c.given;
    EXPECT_EQ(valid_number(normal), c.valid) << c.given;
  }
}

TEST(TimeRecords, SendTimeTextAndInboundTimeText) {
  TimeRecord t = time_record_from_send_time("2024-02-29 13:05:09");
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 13);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 9);
  // The send time carries no weekday and none is worked out: the field stays 0 although this date
  // was a Thursday.
  EXPECT_EQ(t.day_of_week, 0);
  EXPECT_EQ(t.milliseconds, 0);
  EXPECT_EQ(inbound_time_text(t), "2024.02.29 13:05:09");

  // Separators are not examined.
  TimeRecord other = time_record_from_send_time("2024/02/29T13.05.09");
  // Comparing the encoded bytes covers the whole record at once.
  EXPECT_EQ(encode_time_record(other), encode_time_record(t));

  // An empty send time is not an error; it gives a record of zeros.
  auto zero = encode_time_record(time_record_from_send_time(""));
  for (uint8_t b : zero) EXPECT_EQ(b, 0);

  auto bytes = encode_time_record(t);
  // Fields are 16 bits wide with the low byte first: 2024 is 0x07E8, so 0xE8 comes before 0x07.
  // Byte 6 is the low byte of the fourth field, the day.
  EXPECT_EQ(bytes[0], 2024 & 0xFF);
  EXPECT_EQ(bytes[1], 2024 >> 8);
  EXPECT_EQ(bytes[6], 29);
  TimeRecord back = decode_time_record(BodyReader(bytes.data(), bytes.size()), 0);
  EXPECT_EQ(inbound_time_text(back), "2024.02.29 13:05:09");
}

class WireCharset : public ::testing::Test {
 protected:
  // Runs even when an assertion has ended the test early, so a character set chosen by one test
  // does not reach the next one in the same process.
  void TearDown() override { unsetenv(kWireCharsetVariable); }
};

TEST_F(WireCharset, HostUtf8BecomesGbkOnTheWireAndBack) {
  const std::string host = "\xE5\xBC\xA0\xE4\xB8\x89 ok";  // two Chinese characters, UTF-8
  // Each Chinese character shrinks from three bytes to two while the ASCII characters stay as they
  // are, so 9 host bytes become 7 on the wire.
  auto wire = host_to_wire(host);
  ASSERT_TRUE(wire);
  EXPECT_EQ(*wire, "\xD5\xC5\xC8\xFD ok");
  EXPECT_EQ(wire_to_host(*wire), host);
}

TEST_F(WireCharset, VariableSelectsTheWireCharsetAndBadInputIsRefused) {
  // Each change of the variable has to take effect at the next conversion, without a restart.
  setenv(kWireCharsetVariable, "UTF-8", 1);
  EXPECT_EQ(host_to_wire("\xE5\xBC\xA0"), "\xE5\xBC\xA0");
  setenv(kWireCharsetVariable, "ISO-8859-1", 1);
  EXPECT_FALSE(host_to_wire("\xE5\xBC\xA0"));  // no Latin-1 form
  EXPECT_FALSE(host_to_wire("\xE5\xBC"));      // truncated UTF-8
  setenv(kWireCharsetVariable, "NO-SUCH-CHARSET", 1);
  EXPECT_FALSE(host_to_wire("a"));
  // Empty text converts even under an unknown character set, which refuses "a".
  EXPECT_EQ(host_to_wire(""), "");
}

}  // namespace
}  // namespace parleto
