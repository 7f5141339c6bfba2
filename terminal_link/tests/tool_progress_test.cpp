// The transfer progress bar: its time left from the line speed and the pace
// the transfer keeps, its line, and when quillon shows it.
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "local_names.h"
#include "progress_bar.h"
#include "tool_run.h"

namespace quillon_tool_test {
namespace {

using quillon_tool::ProgressBar;

TEST(ToolProgress, TimeLeftComesFromTheLineSpeedThenFromThePaceKept) {
  // A megabyte at 9600 baud takes about twenty minutes.
  const double megabyte = quillon_tool::line_seconds(1 << 20, 9600, 10);
  EXPECT_GT(megabyte, 18 * 60);
  EXPECT_LT(megabyte, 24 * 60);
  // The bytes take a tenth of the time at ten times the speed; the two
  // pauses of each of the 8739 exchanges stay.
  const double bytes_only = quillon_tool::line_seconds(1 << 20, 9600, 0);
  EXPECT_NEAR(quillon_tool::line_seconds(1 << 20, 96000, 0), bytes_only / 10, 0.01);
  EXPECT_NEAR(megabyte - bytes_only, 8739 * 0.020, 0.01);

  const int64_t total = 120 * 100;
  const double rest = quillon_tool::line_seconds(total - 1200, 9600, 10);
  const double done = quillon_tool::line_seconds(1200, 9600, 10);
  struct Case {
    double elapsed_s;
    double expected;
  };
  const Case cases[] = {
      {0.2, rest},           // too early to judge the pace
      {done, rest},          // as fast as the line
      {2 * done, 2 * rest},  // half its speed: twice the time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed_s);
    EXPECT_NEAR(quillon_tool::seconds_left(1200, total, c.elapsed_s, 9600, 10), c.expected, 0.01);
  }
  EXPECT_EQ(quillon_tool::seconds_left(total, total, 5, 9600, 10), 0);
}

TEST(ToolProgress, TheLineShowsBytesRateAndTime) {
  const ProgressBar put(stderr, "SALES.DAT", 120 * 1024, 9600, 10, 100);
  const std::string half = put.line(60 * 1024, 60);
  EXPECT_EQ(half.rfind("SALES.DAT  50% [", 0), 0u) << half;
  EXPECT_NE(half.find("]  60.0 KiB / 120.0 KiB  1.0 KiB/s  "), std::string::npos) << half;
  EXPECT_EQ(half.substr(half.size() - 5), " left") << half;
  EXPECT_LT(half.size(), 100u);
  // On a narrow terminal the bar gives way, the figures stay.
  const ProgressBar narrow(stderr, "SALES.DAT", 120 * 1024, 9600, 10, 60);
  const std::string short_line = narrow.line(60 * 1024, 60);
  EXPECT_EQ(short_line.find('['), std::string::npos) << short_line;
  EXPECT_NE(short_line.find("60.0 KiB / 120.0 KiB"), std::string::npos) << short_line;
  // An upload's size is not known: the time spent instead of the time left.
  const ProgressBar get(stderr, "SALES.DAT", std::nullopt, 9600, 10, 100);
  EXPECT_EQ(get.line(1536, 65), "SALES.DAT  1.5 KiB  23 B/s  1:05");
  EXPECT_EQ(quillon_tool::clock_text(3723), "1:02:03");
}

TEST(ToolLocalNames, FreeNamesVaryTheCharacterBeforeTheFullStop) {
  struct Case {
    const char* base;
    std::set<std::string> taken;
    std::optional<std::string> expected;
  };
  std::set<std::string> every_variant{"DATA.TXT"};
  for (const char c : std::string("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    every_variant.insert(std::string("DAT") + c + ".TXT");
  }
  const Case cases[] = {
      {"DATA.TXT", {}, "DATA.TXT"},
      {"DATA.TXT", {"DATA.TXT"}, "DAT0.TXT"},
      {"DATA.TXT", {"DATA.TXT", "DAT0.TXT", "DAT1.TXT"}, "DAT2.TXT"},
      {"DATA", {"DATA"}, "DAT0"},
      {"A.B.C", {"A.B.C"}, "0.B.C"},
      {".TXT", {".TXT"}, std::nullopt},
      {"DATA.TXT", every_variant, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(quillon_tool::free_name(c.base,
                                      [&](const std::string& name) { return c.taken.count(name); }),
              c.expected);
  }
}

class ToolProgressShown : public ToolLine {
 protected:
  ToolProgressShown() { initial_terminal.files["SALES.DAT"] = std::string(3000, 'x'); }
};

TEST_F(ToolProgressShown, OnATerminalOrWhenAskedForAndNeverElse) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool on_terminal;
    bool shown;
  };
  const Case cases[] = {
      {"standard error a terminal", {}, true, true},
      {"standard error a pipe", {}, false, false},
      {"--progress into a pipe", {"--progress"}, false, true},
      {"--no-progress on a terminal", {"--no-progress"}, true, false},
  };
  char pattern[] = "/tmp/quillon-progress-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.options;
    for (const char* word : {"--esc-delay", "0", "get", "--save-mode", "overwrite", "SALES.DAT"}) {
      arguments.push_back(word);
    }
    arguments.push_back(dir);
    Process get(QUILLON_TOOL_PATH, arguments, environment(), c.on_terminal);
    const RunResult result = get.finish();
    ASSERT_EQ(result.status, 0) << result.err;
    // The last state: every byte, ended by a line feed.
    const bool shown = result.err.find("\rSALES.DAT  2.9 KiB  ") != std::string::npos;
    EXPECT_EQ(shown, c.shown) << result.err;
    if (c.shown) {
      EXPECT_EQ(result.err.back(), '\n');
    } else {
      EXPECT_EQ(result.err, "");
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillon_tool_test
