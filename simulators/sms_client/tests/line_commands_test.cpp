// The line commands of parleto-sim: what each line becomes, and the lines
// refused with a reason.
#include "line_commands.h"

#include <gtest/gtest.h>

namespace sms_sim {
namespace {

TEST(SimLineCommands, InboundMessagesAndCmUpdates) {
  // The double space before "there" comes back as a single one, so the text is not a verbatim copy
  // of the rest of the line.
  auto push = parse_line("inbound 13900139000 hello  there");
  // Stops the test before the optional is dereferenced; the references taken below point into the
  // result, which must stay alive.
  ASSERT_TRUE(push.command);
  auto& short_form = std::get<PushInboundCommand>(*push.command);
  EXPECT_EQ(short_form.form, InboundForm::kShort);
  EXPECT_EQ(short_form.message.sender, "13900139000");
  EXPECT_EQ(short_form.message.text, "hello there");

  // The long form takes sender, second number, third text and then the message. A lone "-" holds
  // the place of an empty second number, which keeps the later words in position.
  auto long_push = parse_line("inbound-long 139 - third text");
  ASSERT_TRUE(long_push.command);
  auto& long_form = std::get<PushInboundCommand>(*long_push.command);
  EXPECT_EQ(long_form.form, InboundForm::kLong);
  EXPECT_EQ(long_form.message.second_number, "");
  EXPECT_EQ(long_form.message.third_text, "third");
  EXPECT_EQ(long_form.message.text, "text");

  auto queued = parse_line("queue 139 later");
  ASSERT_TRUE(queued.command);
  EXPECT_EQ(std::get<QueueInboundCommand>(*queued.command).message.text, "later");

  // Brackets are part of the text. The length comes before the position flag on the line, so 200
  // lands in max_part_length and 0 in in_front.
  auto cm = parse_line("cm [my shop] 200 0");
  ASSERT_TRUE(cm.command);
  const CmUpdate& update = std::get<PushCmCommand>(*cm.command).update;
  EXPECT_EQ(update.text, "[my shop]");
  EXPECT_EQ(update.max_part_length, 200);  // out of range on purpose: sent as given
  EXPECT_EQ(update.in_front, 0u);
  auto negative = parse_line("cm x -1 1");
  ASSERT_TRUE(negative.command);
  EXPECT_EQ(std::get<PushCmCommand>(*negative.command).update.max_part_length, -1);
}

TEST(SimLineCommands, ListsAndSettings) {
  // A leading "+" is stripped and turns the mode from '0' to '1'.
  auto words = parse_line("filter-words spam +abc +");
  ASSERT_TRUE(words.command);
  const auto& list = std::get<FilterWordsCommand>(*words.command).words;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].word, "spam");
  EXPECT_EQ(list[0].match_mode, '0');
  EXPECT_EQ(list[1].word, "abc");
  EXPECT_EQ(list[1].match_mode, '1');
  EXPECT_EQ(list[2].word, "+");  // a lone "+" is the word itself
  EXPECT_EQ(list[2].match_mode, '0');

  // Without arguments the command is valid and yields an empty list, whereas "queue" without
  // arguments is refused.
  auto cleared = parse_line("filter-words");
  ASSERT_TRUE(cleared.command);
  EXPECT_TRUE(std::get<FilterWordsCommand>(*cleared.command).words.empty());
  auto blocked = parse_line("blocked 13800138000 9");
  ASSERT_TRUE(blocked.command);
  EXPECT_EQ(std::get<BlockedNumbersCommand>(*blocked.command).numbers,
            (std::vector<std::string>{"13800138000", "9"}));
  auto available = parse_line("available 5 -100");
  ASSERT_TRUE(available.command);
  EXPECT_EQ(std::get<AvailableCommand>(*available.command).b, -100);
  EXPECT_TRUE(std::holds_alternative<DropCommand>(*parse_line("drop").command));
  EXPECT_TRUE(std::holds_alternative<HelpCommand>(*parse_line(" help ").command));
}

TEST(SimLineCommands, RefusedLines) {
  // Covers missing arguments, a word where a number belongs, a value beyond 32 bits (99999999999),
  // extra words and an unknown command.
  const char* refused[] = {"inbound 139", "inbound-long 139 2 3", "queue",
                           "cm text 45",  "cm text x 1",          "cm text 45 99999999999",
                           "available 5", "available five 1",     "drop now",
                           "pushh 139 hi"};
  for (const char* line : refused) {
    ParsedLine parsed = parse_line(line);
    EXPECT_FALSE(parsed.command) << line;
    EXPECT_FALSE(parsed.error.empty()) << line;
  }
  // A blank line has neither command nor error, which tells it apart from a refused one.
  ParsedLine empty = parse_line("   ");
  EXPECT_FALSE(empty.command);
  EXPECT_TRUE(empty.error.empty());
}

}  // namespace
}  // namespace sms_sim
