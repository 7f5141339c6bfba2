// Options before the three arguments; without options the arguments are
// taken as they always were. Words that look like options anywhere else are
// refused.
#include "command_line.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(CommandLine, OptionsComeBeforeTheArguments) {
  struct Case {
    std::vector<std::string_view> words;
    std::vector<std::string_view> arguments;
    std::optional<std::string> encoding;
    int tab_stop;
    std::optional<std::string> preview;
    std::optional<double> paper_width_mm;
  };
  const Case cases[] = {
      {{}, {}, {}, 0, {}, {}},
      {{"LPT1", "0", "a.txt"}, {"LPT1", "0", "a.txt"}, {}, 0, {}, {}},
      {{"--encoding", "UTF-8", "LPT1", "0", "a.txt"}, {"LPT1", "0", "a.txt"}, "UTF-8", 0, {}, {}},
      {{"--tabs=4", "--preview", "r.png", "--paper-width", "80", "PRN", "1", "a.txt"},
       {"PRN", "1", "a.txt"},
       {},
       4,
       "r.png",
       80.0},
      {{"--paper-width=57.5", "COM1", "3", "a.txt"}, {"COM1", "3", "a.txt"}, {}, 0, {}, 57.5},
      // "--" ends the options: a port may be named like one.
      {{"--", "--tabs", "0", "a.txt"}, {"--tabs", "0", "a.txt"}, {}, 0, {}, {}},
      // A mode below 0 is a mode (that prints nothing), not an option.
      {{"LPT1", "-1", "a"}, {"LPT1", "-1", "a"}, {}, 0, {}, {}},
      {{"-", "0", "a"}, {"-", "0", "a"}, {}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.words);
    SCOPED_TRACE(c.words.empty() ? "(none)" : std::string(c.words[0]));
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.arguments, c.arguments);
    EXPECT_EQ(line.options.encoding, c.encoding);
    EXPECT_EQ(line.options.tab_stop, c.tab_stop);
    EXPECT_EQ(line.options.preview_path, c.preview);
    EXPECT_EQ(line.options.paper_width_mm, c.paper_width_mm);
  }
}

TEST(CommandLine, WrongValuesAreNamed) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  // 0 and 256 lie just outside the range of 1 to 255, and "4x" must be refused whole instead of
  // being read as 4. "nan" compares false with both limits, so a test for "below 10 or above 1000"
  // would let it through. "--tabs" as the last word lacks a value, while "--encoding=" has one
  // that is empty, and the two get different messages.
  const Case cases[] = {
      {{"--tabs"}, "选项 --tabs 缺少值。"},
      {{"--tabs", "0", "LPT1", "0", "a"}, "选项 --tabs 的值\"0\"无效，应为 1 到 255 的整数。"},
      {{"--tabs=256"}, "选项 --tabs 的值\"256\"无效，应为 1 到 255 的整数。"},
      {{"--tabs", "4x"}, "选项 --tabs 的值\"4x\"无效，应为 1 到 255 的整数。"},
      {{"--paper-width", "abc"},
       "选项 --paper-width 的值\"abc\"无效，应为以毫米计的纸宽（10 到 1000）。"},
      {{"--paper-width", "5"},
       "选项 --paper-width 的值\"5\"无效，应为以毫米计的纸宽（10 到 1000）。"},
      {{"--paper-width", "nan"},
       "选项 --paper-width 的值\"nan\"无效，应为以毫米计的纸宽（10 到 1000）。"},
      {{"--encoding", "NO-SUCH-CHARSET"},
       "不认识的编码\"NO-SUCH-CHARSET\"（iconv --list 列出所有编码）。"},
      {{"--encoding="}, "不认识的编码\"\"（iconv --list 列出所有编码）。"},
      {{"--preview="}, "选项 --preview 需要图片文件名。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_command_line(c.words).error, c.error) << c.words[0];
  }
}

// A mistyped option taken as the port, or an option after the file left
// unread, would print to the wrong place or in the wrong way without a word:
// both are refused with the usage.
TEST(CommandLine, UnknownAndMisplacedOptionsAreRefused) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--preveiw", "x.png", "out.prn", "0", "f"}, "不认识的选项\"--preveiw\"。"},
      {{"--tabsx", "0", "a"}, "不认识的选项\"--tabsx\"。"},
      {{"-p", "x.png", "LPT1", "0", "a"}, "不认识的选项\"-p\"。"},
      {{"--tabs=4", "--x", "LPT1", "0", "a"}, "不认识的选项\"--x\"。"},
      {{"out.prn", "0", "f", "--preview", "x.png"}, "选项\"--preview\"要写在端口之前。"},
      {{"LPT1", "--tabs", "4"}, "选项\"--tabs\"要写在端口之前。"},
      {{"LPT1", "0", "f", "--encoding=GBK"}, "选项\"--encoding\"要写在端口之前。"},
      {{"LPT1", "0", "f", "--verbose"}, "不认识的选项\"--verbose\"。"},
      {{"--help", "0"}, "选项\"--help\"只能单独使用。"},
      {{"LPT1", "0", "f", "--help"}, "选项\"--help\"只能单独使用。"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.words);
    EXPECT_EQ(line.error, c.error) << c.words[0];
    EXPECT_TRUE(line.show_usage) << c.words[0];
  }
  EXPECT_FALSE(parse_command_line(std::vector<std::string_view>{"--tabs"}).show_usage)
      << "a wrong value points to --help alone";
}

}  // namespace
}  // namespace tessaly
