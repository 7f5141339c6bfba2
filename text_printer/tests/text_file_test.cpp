/*
 * Checks line splitting on strings in memory, then file lookup and reading on real files in a
 * temporary directory. Failures are expected as results, a false return or a cleared ok, rather
 * than exceptions.
 */
#include "text_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace tessaly {
namespace {

TEST(SplitLines, EveryKindOfLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CR, LF and CRLF each end one line, and an end at the very end of the text opens no further
  // line. In "a\r\r\nb" the first CR ends "a" and the CRLF ends an empty line.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\nthree", {"one", "two", "three"}},
      {"\n", {""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},  // LF then a lone CR: two line ends
      {"a\r\r\nb", {"a", "", "b"}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"\xD6\xD0\xCE\xC4\r\n", {"\xD6\xD0\xCE\xC4"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << '"' << c.text << '"';
}

TEST(TextFile, ExistenceIgnoresDirectories) {
  testing::TempDir dir;
  testing::write_file(dir.path("a.txt"), "x");
  EXPECT_TRUE(file_exists(dir.path("a.txt")));
  EXPECT_FALSE(file_exists(dir.path("missing.txt")));
  // An empty name yields the directory's own path with a trailing slash.
  EXPECT_FALSE(file_exists(dir.path("")));
  EXPECT_FALSE(file_exists(""));
}

TEST(TextFile, ReadsLinesAndReportsReadFailures) {
  testing::TempDir dir;
  // Long enough to show that a line is returned whole, without a length limit cutting it.
  std::string big(200000, 'x');
  testing::write_file(dir.path("a.txt"), "first\r\n" + big + "\nlast");
  const TextFile file = read_text_lines(dir.path("a.txt"));
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.lines, (std::vector<std::string>{"first", big, "last"}));

  EXPECT_FALSE(read_text_lines(dir.path("missing.txt")).ok);
  // Exists but reading it fails: offset 0 of a process's memory is unmapped.
  const TextFile unreadable = read_text_lines("/proc/self/mem");
  EXPECT_FALSE(unreadable.ok);
  EXPECT_FALSE(unreadable.error.empty());
}

}  // namespace
}  // namespace tessaly
