/*
 * Exercises the library's conversion helpers directly on local buffers, with no reader or handle
 * involved. The cases cover XOR check bytes, numbers stored as bytes, hex text converted both ways
 * and the version text. Refused and empty input is tested beside good input, and several buffers
 * are prefilled with 0xEE or 'x' so that a test can tell which bytes a call left alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corvil.h"

namespace {

TEST(Bcc, XorAndCheck) {
  const unsigned char data[] = {0x01, 0x02, 0x04, 0x07};
  EXPECT_EQ(cr_bcc(3, data), 0x07);
  EXPECT_EQ(ck_bcc(4, data), 0);
  EXPECT_EQ(cr_bcc(0, data), 0);
  EXPECT_EQ(ck_bcc(0, data), 0);
  EXPECT_EQ(cr_bcc(-5, data), 0);
  const unsigned char bad[] = {0x01, 0x02, 0x04, 0x06};
  // The XOR of these four bytes is 0x01, so a mismatch reports the fixed value 0x76 and not the
  // leftover XOR.
  EXPECT_EQ(ck_bcc(4, bad), 0x76);
}

TEST(Numbers, StoredLeastSignificantFirstAndBack) {
  unsigned char b[4];
  ASSERT_EQ(long_uchar(0x01020304, b), 0);
  EXPECT_EQ(0, memcmp(b, "\x04\x03\x02\x01", 4));
  int32_t v = 0;
  ASSERT_EQ(uchar_long(b, &v), 0);
  EXPECT_EQ(v, 0x01020304);

  // Both bytes have their top bit set, so sign extension of the low byte 0xB2 while recombining
  // would spoil the high byte.
  ASSERT_EQ(short_uchar(static_cast<int16_t>(0xA1B2), b), 0);
  EXPECT_EQ(b[0], 0xB2);
  EXPECT_EQ(b[1], 0xA1);
  int16_t s = 0;
  ASSERT_EQ(uchar_short(b, &s), 0);
  EXPECT_EQ(s, static_cast<int16_t>(0xA1B2));

  ASSERT_EQ(float_uchar(1.5f, b), 0);
  EXPECT_EQ(0, memcmp(b, "\x00\x00\xC0\x3F", 4));  // IEEE 754 bytes of 1.5
  float f = 0;
  ASSERT_EQ(uchar_float(b, &f), 0);
  EXPECT_EQ(f, 1.5f);
}

TEST(HexText, AscHexUpperCasesInPlaceAndConverts) {
  char text[] = "1a2b";
  unsigned char out[2] = {};
  ASSERT_EQ(asc_hex(text, out, 2), 0);
  EXPECT_EQ(out[0], 0x1A);
  EXPECT_EQ(out[1], 0x2B);
  EXPECT_STREQ(text, "1A2B");
}

TEST(HexText, AscHexStopsAtTheFirstNonDigitKeepingEarlierBytes) {
  struct Case {
    const char* text;
    int32_t count;
    int16_t result;
    unsigned char first;
  } cases[] = {
      {"1G", 1, -141, 0xEE},
      {"AB1G", 2, -141, 0xAB},
      {"AB", 2, -141, 0xAB},  // text shorter than 2 x count ends at its zero
      {"AB", 0, 0, 0xEE},
      {"AB", -3, 0, 0xEE},
  };
  for (const auto& c : cases) {
    char text[16];
    // asc_hex upper-cases its input in place, so it needs a writable copy of the literal.
    strcpy(text, c.text);
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(asc_hex(text, out, c.count), c.result) << c.text;
    // 0xEE here means no byte was stored: "1G" fails on its second digit, and the half-read pair
    // is dropped.
    EXPECT_EQ(out[0], c.first) << c.text;
    EXPECT_EQ(out[2], 0xEE) << c.text;
  }
}

TEST(HexText, HexAscWritesUpperCaseAndATerminator) {
  const unsigned char in[] = {0x00, 0xFF, 0x5A};
  char out[8];
  memset(out, 'x', sizeof out);
  ASSERT_EQ(hex_asc(in, out, 2), 0);
  EXPECT_STREQ(out, "00FF");
  ASSERT_EQ(hex_asc(in, out, 0), 0);
  EXPECT_STREQ(out, "");
}

TEST(Bytes, AscAscCopiesOverlappingAreas) {
  unsigned char buf[] = {1, 2, 3, 4, 5, 6};
  // The areas share four bytes; a plain forward copy would yield 1 2 1 2 1 2.
  ASSERT_EQ(asc_asc(buf, buf + 2, 4), 0);
  const unsigned char expected[] = {1, 2, 1, 2, 3, 4};
  EXPECT_EQ(0, memcmp(buf, expected, sizeof buf));
  // The full XOR is 0x1FF; only its low byte comes back.
  EXPECT_EQ(corvil_xor(0x1F0, 0x0F), 0xFF);
}

TEST(CommBcc, StoresBytesBccAndZeroOverTheText) {
  char text[] = "010204";
  // Six digits become three bytes, 01 ^ 02 ^ 04 = 07 follows them, then a zero.
  EXPECT_EQ(comm_bcc(6, text), 0x07);
  EXPECT_EQ(0, memcmp(text, "\x01\x02\x04\x07\x00", 5));

  char odd[] = "0102040";  // the last character is ignored
  EXPECT_EQ(comm_bcc(7, odd), 0x07);
  EXPECT_EQ(0, memcmp(odd, "\x01\x02\x04\x07\x00", 5));

  char lower[] = "0a0b";
  EXPECT_EQ(comm_bcc(4, lower), 0x01);
  EXPECT_EQ(0, memcmp(lower, "\x0A\x0B\x01\x00", 4));
}

TEST(CommBcc, RefusesLongOrNonHexTextAndLeavesItUnchanged) {
  std::string longest(596, 'F');  // 298 bytes: exactly what the work area holds
  unsigned char bcc = 0xEE;
  EXPECT_EQ(comm_bcc_ex(596, longest.data(), &bcc), 0);
  EXPECT_EQ(bcc, 0x00);  // 298 x 0xFF, an even count
  EXPECT_EQ(static_cast<unsigned char>(longest[297]), 0xFF);
  EXPECT_EQ(longest[299], '\0');

  std::string too_long(598, 'F');
  const std::string copy = too_long;
  EXPECT_EQ(comm_bcc_ex(598, too_long.data(), &bcc), -143);
  // 0 is also a valid check byte, as the 596-digit text shows, so only comm_bcc_ex tells a refusal
  // apart.
  EXPECT_EQ(comm_bcc(598, too_long.data()), 0);
  EXPECT_EQ(too_long, copy);

  char bad[] = "01zz04";
  EXPECT_EQ(comm_bcc_ex(6, bad, &bcc), -141);
  EXPECT_EQ(comm_bcc(6, bad), 0);
  EXPECT_STREQ(bad, "01zz04");

  char short_text[] = "01";  // length promises more characters than there are
  EXPECT_EQ(comm_bcc_ex(6, short_text, &bcc), -141);
  EXPECT_STREQ(short_text, "01");
}

TEST(CommBcc, EmptyTextGetsOnlyWhatFits) {
  // The array holds just the terminator, so there is no room for a check byte plus a zero.
  char text[] = "";
  EXPECT_EQ(comm_bcc(0, text), 0);
  EXPECT_EQ(text[0], 0);
}

TEST(LibraryVersion, TextWithTerminator) {
  char text[32];
  memset(text, 'x', sizeof text);
  EXPECT_EQ(lib_ver(text), 0);
  EXPECT_STREQ(text, "RDP###DUVIRA-V1.00A");
  // The text has 19 characters and its terminator is at index 19, so index 20 must stay untouched.
  EXPECT_EQ(text[20], 'x');
}

}  // namespace
