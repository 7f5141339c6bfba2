// The reader's key-load code table read from the library's file format.
#include "key_codes_file.h"

#include <gtest/gtest.h>

namespace {

using namespace contactless_sim;

TEST(KeyCodesFile, EntriesOfTheReadersKindReplaceTheDefaults) {
  const std::string text =
      "# codes of the family\n"
      "0 3 0102030405A6   # sector 3\n"
      "\n"
      "1 3 AABBCCDDEEFF\n"
      "  0 15 ffffffffffff\n";
  const auto kind0 = parse_key_codes(text, 0);
  ASSERT_TRUE(kind0);
  EXPECT_EQ((*kind0)[3], (KeyLoadCode{1, 2, 3, 4, 5, 0xA6}));
  EXPECT_EQ((*kind0)[15], (KeyLoadCode{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((*kind0)[4], default_key_load_codes(0)[4]);
  EXPECT_EQ((*kind0)[16], KeyLoadCode{});
  const auto kind1 = parse_key_codes(text, 1);
  ASSERT_TRUE(kind1);
  EXPECT_EQ((*kind1)[3], (KeyLoadCode{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ((*kind1)[15], default_key_load_codes(1)[15]);
}

TEST(KeyCodesFile, MalformedFilesAreRefusedWhole) {
  const char* const bad[] = {
      "0 3 0102030405\n",                      // short code
      "0 3 0102030405060708\n",                // long code
      "0 3 01020304050G\n",                    // not hex
      "0 3 010203040500\n",                    // a zero byte
      "0 16 010203040506\n",                   // no such coded sector
      "2 3 010203040506\n",                    // no such kind
      "0 3\n",                                 // missing code
      "0 3 010203040506 extra\n",              // trailing field
      "0 3 010203040506\n0 3 010203040507\n",  // named twice
      "0 -1 010203040506\n",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_key_codes(text, 0)) << text;
  EXPECT_TRUE(parse_key_codes("", 0));
}

}  // namespace
