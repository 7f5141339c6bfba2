// The pure rules of the message operations: how a text becomes parts, where
// the caption goes, filter words and blocked numbers, what a submit echo
// means, the inbound queue's overwrite rule, and how texts from the service
// are cut to the host's fixed buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "inbound_queue.h"
#include "outgoing_text.h"
#include "submit_reply.h"
#include "wire_charset.h"

namespace parleto {
namespace {

// U+4E2D in UTF-8 (host) and GBK (wire).
const std::string kChineseHost = "\xE4\xB8\xAD";
// The same character takes three bytes here in UTF-8 and two in GBK but is one UTF-16 unit in
// both, so a test that counted bytes instead of units would give different part sizes.
const std::string kChineseWire = "\xD6\xD0";

std::string repeat(const std::string& piece, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Each case takes its limit from units_per_part, so the receiving number decides the split. The
// 140 characters give 70 + 70 for the mobile number and 58 + 58 + 24 for the fixed line, and the
// parts come back already in the wire character set.
TEST(MessageParts, SplitOnUtf16CodeUnits) {
  struct Case {
    const char* name;
    std::string host_text;
    std::string number;
    std::vector<std::string> wire_parts;
  };
  // The text is 206 characters long: the 6 of the prefix and 200 digits. The expected part keeps
  // 146 of them, the prefix and 140 digits, and the rest is dropped instead of going into a second
  // part. The 58-unit limit of the fixed-line number does not apply to such a text.
  const std::string hex = "HEX16:" + std::string(200, 'A');
  const Case cases[] = {
      {"140 Chinese characters to a mobile number: 70 + 70",
       repeat(kChineseHost, 140),
       "13800138000",
       {repeat(kChineseWire, 70), repeat(kChineseWire, 70)}},
      {"the same to a fixed-line number: 58 + 58 + 24",
       repeat(kChineseHost, 140),
       "01012345678",
       {repeat(kChineseWire, 58), repeat(kChineseWire, 58), repeat(kChineseWire, 24)}},
      {"exactly one part", std::string(70, 'a'), "15900000000", {std::string(70, 'a')}},
      {"one unit more", std::string(71, 'a'), "15900000000", {std::string(70, 'a'), "a"}},
      {"HEX16: one item, cut to 146 with its prefix", hex, "01012345678", {hex.substr(0, 146)}},
      {"short HEX16: text", "HEX16:0041", "13800138000", {"HEX16:0041"}},
      {"empty text: no part", "", "13800138000", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = message_parts(c.host_text, static_cast<size_t>(units_per_part(70, c.number)));
    // An empty result means the text was refused, which differs from an empty list of parts. The
    // assertion must end the test here because the next line dereferences the result.
    ASSERT_TRUE(parts);
    EXPECT_EQ(*parts, c.wire_parts);
  }
}

// Numbers beginning 13 or 15 keep the full limit. The others lose 12 units, so 70 becomes 58 and
// 30 becomes 18; 148 is not counted as a mobile prefix.
TEST(MessageParts, UnitsPerPartFollowTheNumber) {
  EXPECT_EQ(units_per_part(70, "13800138000"), 70);
  EXPECT_EQ(units_per_part(70, "15800138000"), 70);
  EXPECT_EQ(units_per_part(70, "01012345678"), 58);
  EXPECT_EQ(units_per_part(30, "14800138000"), 18);
}

TEST(MessageParts, SurrogatePairStaysWholeAndUnsendableTextIsRefused) {
  // GB18030 has every character; U+1F600 takes two UTF-16 units.
  setenv(kWireCharsetVariable, "GB18030", 1);
  // With a limit of 3 units, "aa" leaves room for one, but this character needs two. It therefore
  // moves whole to the second part, where its two units and the "b" fill the limit exactly. Halves
  // of a pair could not be converted separately.
  const std::string face = "\xF0\x9F\x98\x80";
  auto parts = message_parts(std::string(2, 'a') + face + "b", 3);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0], "aa");  // the pair would have ended the first part
  EXPECT_EQ(wire_to_host((*parts)[1]), face + "b");
  // The variable must be gone before the next check, since the refusal rests on the default wire
  // character set, GBK. Under GB18030 the same text converts.
  unsetenv(kWireCharsetVariable);
  EXPECT_FALSE(message_parts(face, 70)) << "GBK has no form for it";
  EXPECT_FALSE(message_parts("\xE4\xB8", 70)) << "truncated UTF-8";
}

// Setting 0 leaves the choice to the service's flag. Setting 1 puts the caption in front even when
// the flag is 0, and the other settings tried here, 2 and -1, put it behind even when the flag is
// 1.
TEST(Caption, PlacementFollowsTheSettingThenTheService) {
  struct Case {
    int32_t setting;
    uint32_t cm_in_front;
    bool in_front;
  } const cases[] = {{0, 1, true}, {0, 0, false}, {1, 0, true},
                     {1, 1, true}, {2, 1, false}, {-1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.setting << "/" << c.cm_in_front);
    EXPECT_EQ(caption_in_front(c.setting, c.cm_in_front), c.in_front);
  }
  EXPECT_EQ(join_caption("text", "[CM]", true), "[CM]text");
  EXPECT_EQ(join_caption("text", "[CM]", false), "text[CM]");
}

// Builds a list entry as it is held in memory. The entry starts zeroed, so a word shorter than the
// field is followed by a zero that ends it. The copy has no bound, so the word must end before
// kFilterWordModeOffset or the mode byte would overwrite part of it.
ListEntry filter_word(const std::string& wire_word, char mode) {
  ListEntry entry{};
  std::copy(wire_word.begin(), wire_word.end(), entry.begin());
  entry[kFilterWordModeOffset] = static_cast<uint8_t>(mode);
  return entry;
}

TEST(FilterWords, BothModes) {
  const std::string ab = "\xB0\xA1\xB0\xA2";  // two GBK characters
  struct Case {
    const char* name;
    std::vector<ListEntry> words;
    std::string text;
    bool matches;
  };
  // Mode '0' looks for the word as one run, mode '1' for each of its characters at any place. "has
  // c" holds c, a, s and h and so matches "cash" in mode '1', while "has" lacks the c. The Chinese
  // cases show that mode '1' compares whole two-byte characters in any order.
  const Case cases[] = {
      {"contiguous word present", {filter_word("cash", '0')}, "free cash now", true},
      {"contiguous word split apart", {filter_word("cash", '0')}, "ca sh", false},
      {"every character somewhere", {filter_word("cash", '1')}, "has c", true},
      {"one character missing", {filter_word("cash", '1')}, "has", false},
      {"Chinese characters in any order", {filter_word(ab, '1')}, "\xB0\xA2x\xB0\xA1", true},
      {"Chinese word contiguous, reversed", {filter_word(ab, '0')}, "\xB0\xA2\xB0\xA1", false},
      {"second entry matches", {filter_word("zz", '0'), filter_word("lunch", '0')}, "lunch", true},
      {"empty word matches nothing", {filter_word("", '0'), filter_word("", '1')}, "text", false},
      {"empty list", {}, "anything", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(matches_filter_words(c.text, c.words), c.matches);
  }
}

TEST(BlockedNumbers, ExactMatchOnly) {
  // The numeric mode 0 leaves the mode byte zero, unlike the character '0', so the entry holds
  // just the number and zeros. A number one digit shorter or longer must not match.
  std::vector<ListEntry> blocked = {filter_word("13800138000", 0)};
  EXPECT_TRUE(number_blocked("13800138000", blocked));
  EXPECT_FALSE(number_blocked("1380013800", blocked));
  EXPECT_FALSE(number_blocked("138001380001", blocked));
  // No zero marks the end of this entry, so the comparison has to stop at the entry's size instead
  // of searching for a terminator.
  ListEntry full{};
  full.fill('1');  // 32 characters without a terminator
  EXPECT_TRUE(number_blocked(std::string(32, '1'), {full}));
}

// A submit echo as the service writes it: count, then 332-byte items with
// the status at 0, the message id at 12 and the number at 88.
struct EchoItem {
  uint32_t status;
  uint32_t message_id;
  std::string number;
};
// The announced count is separate from the number of items, so that a test can announce more than
// the body holds. Two items give 4 + 2 * 332 = 668 bytes. The body starts zeroed, which also
// terminates each number as long as it is shorter than the 244 bytes left after offset 88.
Bytes submit_echo(const std::vector<EchoItem>& items, uint32_t announced) {
  Bytes body(4 + items.size() * 332, 0);
  put_u32(&body[0], announced);
  for (size_t i = 0; i < items.size(); ++i) {
    uint8_t* item = &body[4 + i * 332];
    put_u32(item, items[i].status);
    put_u32(item + 12, items[i].message_id);
    std::copy(items[i].number.begin(), items[i].number.end(), item + 88);
  }
  return body;
}

TEST(SubmitReply, CountsAcceptedItemsAndMapsEachItem) {
  struct Case {
    const char* name;
    std::vector<EchoItem> items;
    int32_t accepted, first_id;
    std::vector<int32_t> results;
  };
  const Case cases[] = {
      {"two accepted", {{0, 501, "13800138000"}, {1, 502, "13800138000"}}, 2, 501, {501, 502}},
      {"first refused by status",
       {{2, 501, "13800138000"}, {0, 502, "0101234567"}},
       1,
       502,
       {501, 502}},
      {"blocked and refused marks",
       {{0, 0, "9"}, {0, 0, "8123"}, {5, 77, "13800138000"}},
       2,
       0,
       {-5, -4, 77}},
      {"no item", {}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes body = submit_echo(c.items, static_cast<uint32_t>(c.items.size()));
    SubmitOutcome outcome = read_submit_reply(BodyReader(body));
    EXPECT_EQ(outcome.accepted, c.accepted);
    EXPECT_EQ(outcome.first_message_id, c.first_id);
    EXPECT_EQ(outcome.item_results, c.results);
  }
  // Items the count announces past the body's end read as zero bytes:
  // accepted (status 0), message id 0. A bare count is that many accepted.
  struct ShortCase {
    const char* name;
    std::vector<EchoItem> items;
    uint32_t count;
    int32_t accepted, first_id;
    size_t results;
  };
  const ShortCase short_cases[] = {
      {"bare count", {}, 3, 3, 0, 3},
      {"one refused item in the body, two beyond", {{2, 9, "13800138000"}}, 3, 2, 0, 3},
      {"one accepted item in the body, 999 beyond", {{0, 9, "13800138000"}}, 1000, 1000, 9, 1000},
      // More than a batch can hold: no record results to give.
      {"count beyond any batch", {}, 0xFFFFFFFF, INT32_MAX, 0, 0},
  };
  for (const ShortCase& c : short_cases) {
    SCOPED_TRACE(c.name);
    Bytes body = submit_echo(c.items, c.count);
    SubmitOutcome outcome = read_submit_reply(BodyReader(body));
    EXPECT_EQ(outcome.accepted, c.accepted);
    EXPECT_EQ(outcome.first_message_id, c.first_id);
    ASSERT_EQ(outcome.item_results.size(), c.results);
    for (size_t i = c.items.size(); i < c.results; ++i) EXPECT_EQ(outcome.item_results[i], 0);
  }
}

InboundRecord inbound(const std::string& sender, const std::string& text) {
  InboundRecord record;
  record.sender = sender;
  record.text = text;
  // The day is the fourth value, 29, after a zero; the queue test expects it back as 2024.02.29.
  record.time = {2024, 2, 0, 29, 13, 5, 9, 0};
  return record;
}

// The text stays empty when nothing is handed to the callback. The number left comes back through
// the reference: -1 for an empty queue, otherwise the entries remaining after this fetch, so 0
// means the last one was just taken.
std::string fetch_text(InboundQueue& queue, int32_t& left) {
  std::string text;
  left = queue.fetch([&](const InboundEntry& entry) { text = entry.text; });
  return text;
}

TEST(InboundQueue, FetchOrderEmptySendersAndTheOverwriteRule) {
  InboundQueue queue;
  int32_t left = 0;
  fetch_text(queue, left);
  EXPECT_EQ(left, -1);
  // The return value counts the entries stored, not those given: four go in, and the one without a
  // sender is skipped.
  EXPECT_EQ(queue.insert(
                {inbound("1", "a"), inbound("", "skipped"), inbound("2", "b"), inbound("3", "c")}),
            3u);
  for (auto [text, expected_left] :
       std::vector<std::pair<std::string, int32_t>>{{"a", 2}, {"b", 1}, {"c", 0}, {"", -1}}) {
    EXPECT_EQ(fetch_text(queue, left), text);
    EXPECT_EQ(left, expected_left);
  }

  // 1,025 messages without fetching: the count stays 1,024 and the last
  // one took the place of the first, at the read index.
  for (int i = 1; i <= 1025; ++i) queue.insert({inbound("139", std::to_string(i))});
  EXPECT_EQ(queue.count(), 1024u);
  // After the overwrite the newest message is read first and the order then continues with "2".
  // Message "1" is lost, and fetch order is no longer arrival order.
  EXPECT_EQ(fetch_text(queue, left), "1025");
  EXPECT_EQ(left, 1023);
  EXPECT_EQ(fetch_text(queue, left), "2");
  InboundEntry seen;
  queue.fetch([&](const InboundEntry& entry) { seen = entry; });
  EXPECT_EQ(seen.time_text, "2024.02.29 13:05:09");
  EXPECT_EQ(seen.sender, "139");
}

TEST(HostBuffers, TextsAreCutBetweenCharacters) {
  // 127 GBK Chinese characters and one letter fill a 255-byte text field;
  // in UTF-8 they take 382 bytes.
  const std::string wire = repeat(kChineseWire, 127) + "x";
  // The limit counts bytes of the UTF-8 result: 255 / 3 = 85 whole characters. A limit of 1000
  // exceeds the 382 bytes needed and cuts nothing, while a limit of 2 cannot hold even one
  // character and gives an empty text.
  EXPECT_EQ(wire_to_host_cut(wire, 255), repeat(kChineseHost, 85));
  EXPECT_EQ(wire_to_host_cut(wire, 1000), repeat(kChineseHost, 127) + "x");
  EXPECT_EQ(wire_to_host_cut(wire, 2), "");
  // Bytes that are no GBK character arrive as '?', one each.
  EXPECT_EQ(wire_to_host_cut("a\xFF"
                             "b\x81",
                             31),
            "a?b?");
  // The three characters take 6 bytes. A limit of 5 would end on the first half of the third, so
  // only 4 bytes are kept.
  EXPECT_EQ(wire_cut(repeat(kChineseWire, 3), 5), repeat(kChineseWire, 2));
}

}  // namespace
}  // namespace parleto
