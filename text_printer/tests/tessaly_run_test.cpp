/*
 * Runs the whole printing path, from arguments to the bytes at the port, and compares exit status,
 * messages and output exactly. TessalyRun tests call run_tessaly in this process, with string
 * streams for its texts and a sped-up clock for its pauses; TessalyProgram tests start the built
 * executable through run_program and read its two streams back from files. Expected bytes come
 * from render_line, so a mismatch points at how text was split, converted, ordered or given a
 * mode, not at glyph shapes. Preview tests decode the written PNG and look at single pixels.
 */
#include "tessaly_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>

#include "line_renderer.h"
#include "messages.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "test_support.h"
#include "text_file.h"

// Declared at global scope because it is the C library's variable; inside the namespace the name
// would mean a different one. run_program passes it on, so a started program sees this process's
// environment, port variables included.
extern char** environ;

namespace tessaly {
namespace {

using testing::TempDir;

// Factor for the fixture's ScaledClock. It reaches this process alone: a program started by
// run_program is separate and keeps its own clock.
constexpr uint32_t kSpeedup = 50;

// The usage as the Linux program shows it: its own name and a Linux path.
const std::string kUsage =
    "格式：tessaly [端口:LPT1] [倍宽高:0~3] [文件名]\n"
    "      tessaly --help\n"
    "范例：tessaly LPT1 0 /tmp/PrintFile.txt\n\n\n"
    "Ver:1.2                     ----Orlendt 研发部\n";
// The percent sign marks where missing_file_message puts the name. Must stay below kUsage: objects
// at namespace scope are initialized in the order they are defined here, and this one copies
// kUsage's text.
const std::string kMissingFileMessage = "Error: 文件\"%\"不存在！\n" + kUsage;
// The format and example lines shown after a refused option.
const std::string kUsageLines =
    "格式：tessaly [端口:LPT1] [倍宽高:0~3] [文件名]\n"
    "      tessaly --help\n"
    "范例：tessaly LPT1 0 /tmp/PrintFile.txt\n";

// Said once for a port that takes no line, naming the device and the reason.
std::string send_failed_message(const std::string& failure) {
  // The failure text is the device path, a colon and the system's reason, such as "/dev/full: No
  // space left on device".
  return "Information: 无法送出数据（" + failure +
         "），\n请检查打印机电源是否打开、信号线是否接好\n";
}

// Replaces one character, at the first percent sign of the template. The name goes in as it is, so
// a percent sign inside a file name does no harm; an empty name leaves a pair of quotes with
// nothing between them.
std::string missing_file_message(const std::string& name) {
  std::string message = kMissingFileMessage;
  message.replace(message.find('%'), 1, name);
  return message;
}

// The closing count of a run with refused lines: the total first, then those not sent. For kLines
// on a full device both numbers are 3.
std::string lines_not_sent_message(size_t lines, size_t not_sent) {
  return "Information: 共 " + std::to_string(lines) + " 行，其中 " + std::to_string(not_sent) +
         " 行没有送出。\n";
}

// Mixed GB2312 and ASCII, with an empty line and a stray high byte.
const std::vector<std::string> kLines = {"\xD6\xD0\xCE\xC4 Chinese", "", "\xB0 tail"};
// The last line ends in CR LF too, and that must not count as a fourth line: expected_output
// renders exactly the three of kLines. The bytes D6 D0 are not valid UTF-8, so the text is taken
// as GB2312 and gives no conversion note.
std::string sample_text() {
  return kLines[0] + "\r\n" + kLines[1] + "\r\n" + kLines[2] + "\r\n";
}

// Joins the rendered lines with nothing between them; whatever ends a line on paper has to be part
// of what render_line returns. An unknown mode is not covered here, as its test expects an empty
// file.
std::string expected_output(const std::string& mode) {
  std::string all;
  for (const std::string& line : kLines) {
    all += testing::as_string(render_line(line, mode, builtin_glyph_tables()));
  }
  return all;
}

// Fresh clock, directory and streams for each test. Within one test the streams keep growing from
// run to run, so a test that compares messages after several runs either clears messages_ first or
// relies on the earlier runs having said nothing. fast_clock_ is declared before use_fast_clock_,
// which refers to it, and so is destroyed after it.
class TessalyRun : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& arguments, const GlyphTables& tables) {
    // The views point into the strings of arguments. That holds for the length of the call, even
    // when a test passes a braced list, since such a temporary lives until the full expression
    // ends.
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return run_tessaly(views, tables, messages_, output_);
  }
  int run(const std::vector<std::string>& arguments) {
    return run(arguments, builtin_glyph_tables());
  }
  std::string messages() const { return messages_.str(); }

  platform::ScaledClock fast_clock_{kSpeedup};
  platform::ScopedClock use_fast_clock_{fast_clock_};
  TempDir dir_;
  std::ostringstream messages_;
  std::ostringstream output_;
};

// The Windows program keeps its own name and a drive path in the box, with
// single carriage returns between the lines.
TEST(Messages, WindowsBuildKeepsTheUsageBoxText) {
  // Compared as one string, so the three carriage returns before the version line count as well.
  // The box has no --help line, which goes with the empty help_option checked below.
  EXPECT_EQ(missing_file_text("a.txt", kWindowsUsageLines),
            "文件\"a.txt\"不存在！\r"
            "格式：Tessaly.exe [端口:LPT1] [倍宽高:0~3] [文件名]\r"
            "范例：Tessaly.exe LPT1 0 C:\\PrintFile.txt\r\r\r"
            "Ver:1.2                     ----Orlendt 研发部");
  EXPECT_TRUE(kWindowsUsageLines.help_option.empty()) << "the Windows program has no option";
}

TEST_F(TessalyRun, MissingFileShowsTheUsageMessage) {
  const std::string missing = dir_.path("missing.txt");
  const std::string out = dir_.path("out.prn");
  struct Case {
    std::vector<std::string> arguments;
    std::string shown_name;
  };
  // With fewer than three arguments there is no file name, and the message shows an empty one; the
  // port and mode given in the last case make no difference.
  const Case cases[] = {
      {{out, "0", missing}, missing},
      {{out, "0", dir_.path("")}, dir_.path("")},  // a directory is not a file to print
      {{}, ""},
      {{out, "0"}, ""},
  };
  for (const Case& c : cases) {
    // run appends to messages_, so without this the second case would also see the first one's
    // text.
    messages_.str("");
    EXPECT_EQ(run(c.arguments), kExitFileMissing);
    EXPECT_EQ(messages(), missing_file_message(c.shown_name));
  }
  // Tests the size, not the absence, so an empty out.prn would pass too. WrongOptionsPrintNothing
  // is stricter and wants no file at all.
  EXPECT_FALSE(testing::read_file(out).size()) << "nothing is printed";
}

TEST_F(TessalyRun, PrintsEveryLineToAFileInEachMode) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  for (const char* mode : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(mode);
    const std::string out = dir_.path(std::string("out") + mode + ".prn");
    const uint32_t start = platform::tick_ms();
    EXPECT_EQ(run({out, mode, dir_.path("in.txt")}), kExitSuccess);
    // A lower bound in platform ticks: three lines must cost at least three pauses, so the empty
    // line and the last line are each followed by one as well.
    EXPECT_GE(platform::ticks_since(start), kLines.size() * kLinePauseMs)
        << "pause after each line";
    EXPECT_EQ(testing::read_file(out), expected_output(mode));
  }
  // messages_ is not cleared in the loop, so this one check covers the four modes together.
  EXPECT_EQ(messages(), "");
}

// An unknown mode is a warning, not an error: the run still succeeds and warns once, not once for
// each of the three lines.
TEST_F(TessalyRun, UnknownModeSendsEmptyLines) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  const std::string out = dir_.path("out.prn");
  // Old content tells two outcomes apart. Sending empty data still opens the port and empties the
  // file; if nothing were sent at all, "old" would still be there.
  testing::write_file(out, "old");
  EXPECT_EQ(run({out, "4", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(testing::read_file(out), "");
  EXPECT_EQ(messages(), "Warning: 倍宽高\"4\"不是 0~3，没有打印（每行送出空数据）。\n");
}

TEST_F(TessalyRun, EveryLineThePortRefusesIsReportedAndTheRestTried) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  struct Case {
    std::string port, failure;
  };
  // Two different points of failure: the first path cannot be opened because its directory is
  // missing, while /dev/full opens and then refuses the write.
  const Case cases[] = {
      {dir_.path("no/dir/out.prn"), dir_.path("no/dir/out.prn") + ": No such file or directory"},
      {"/dev/full", "/dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    messages_.str("");
    EXPECT_EQ(run({c.port, "0", dir_.path("in.txt")}), kExitLinesNotSent);
    // The reason appears once although three lines fail, and the count "3 of 3" shows that the run
    // went on after the first refusal.
    EXPECT_EQ(messages(), send_failed_message(c.failure) +
                              lines_not_sent_message(kLines.size(), kLines.size()));
  }
}

TEST_F(TessalyRun, UnreadableFileStopsWithAnErrorReport) {
  const std::string out = dir_.path("out.prn");
  // On Linux this file exists and can be opened, but reading from its start fails because nothing
  // is mapped at address 0. That gets past the check for a missing file and reaches the read
  // error. The message ends in the system's reason, so only its beginning is compared.
  EXPECT_EQ(run({out, "0", "/proc/self/mem"}), kExitFileUnreadable);
  EXPECT_TRUE(messages().starts_with("Error: 无法读取文件\"/proc/self/mem\"：")) << messages();
  EXPECT_FALSE(testing::read_file(out).size());
}

TEST_F(TessalyRun, EmptyPortOrModeIsNamedAndNothingPrinted) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  const std::string out = dir_.path("out.prn");
  const std::string usage_lines =
      "格式：tessaly [端口:LPT1] [倍宽高:0~3] [文件名]\n"
      "      tessaly --help\n"
      "范例：tessaly LPT1 0 /tmp/PrintFile.txt\n";
  struct Case {
    std::string port, mode, message;
  };
  // An argument that is given but empty differs from one left out: {out, "0"} in
  // MissingFileShowsTheUsageMessage counts as a missing file, while these name the empty argument.
  // If both are empty, one message names the two, joined by "、". The input file exists, so it
  // cannot be the cause.
  const Case cases[] = {
      {"", "0", "Error: 端口参数为空，没有打印。\n" + usage_lines},
      {out, "", "Error: 倍宽高参数为空，没有打印。\n" + usage_lines},
      {"", "", "Error: 端口、倍宽高参数为空，没有打印。\n" + usage_lines},
  };
  for (const Case& c : cases) {
    messages_.str("");
    EXPECT_EQ(run({c.port, c.mode, dir_.path("in.txt")}), kExitArgumentsEmpty);
    EXPECT_EQ(messages(), c.message);
  }
  EXPECT_FALSE(testing::read_file(out).size());
}

TEST_F(TessalyRun, NothingIsPrintedOrShownWithoutGlyphTables) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  const std::string out = dir_.path("out.prn");
  GlyphTables short_tables = builtin_glyph_tables();
  // One byte too few is enough to refuse the run. first() narrows the view held in this copy and
  // leaves the built-in tables as they were.
  short_tables.asc16 = short_tables.asc16.first(kAsc16Size - 1);
  EXPECT_EQ(run({out, "0", dir_.path("in.txt")}, short_tables), kExitNoGlyphTables);
  // The exit status is the sole sign of this failure; even the usage is not shown.
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(testing::read_file(out).size());
}

TEST_F(TessalyRun, CharactersWithoutGlyphAreBlanksCountedInOneWarning) {
  testing::write_file(dir_.path("in.txt"), "Total €5\n😀 ok €\n");
  const std::string out = dir_.path("out.prn");
  EXPECT_EQ(run({out, "1", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(messages(),
            "Information: 文件是 UTF-8 编码，已转换为 GB2312 打印（--encoding GB2312 则按 GB2312 "
            "读取）。\n"
            "Warning: 3 个字符在 GB2312 中没有字形，打印为空白（第一个在第 1 行：U+20AC）。\n");
  // A blank keeps the width of what it replaces. The euro sign becomes one space, hence two spaces
  // in "Total  5"; the emoji becomes A1 A1, the full-width space of GB2312, which takes two
  // columns.
  EXPECT_EQ(testing::read_file(out),
            testing::as_string(render_line("Total  5", "1", builtin_glyph_tables())) +
                testing::as_string(render_line("\xA1\xA1 ok  ", "1", builtin_glyph_tables())));
}

TEST_F(TessalyRun, TabsKeepTheirBlankGlyphUnlessExpanded) {
  testing::write_file(dir_.path("in.txt"), "\xC3\xD7\t2.00\n");
  const std::string out = dir_.path("out.prn");
  EXPECT_EQ(run({out, "0", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(testing::read_file(out),
            testing::as_string(render_line("\xC3\xD7\t2.00", "0", builtin_glyph_tables())));
  // With stops at every 8 columns the tab fills up to the next stop: the two-byte character takes
  // columns 1 and 2, so six spaces follow and "2.00" starts at column 9. The run writes to the
  // same file, whose earlier content is replaced.
  EXPECT_EQ(run({"--tabs", "8", out, "0", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(testing::read_file(out),
            testing::as_string(render_line("\xC3\xD7      2.00", "0", builtin_glyph_tables())));
  EXPECT_EQ(messages(), "");
}

TEST_F(TessalyRun, WrongOptionsPrintNothing) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  const std::string out = dir_.path("out.prn");
  // These use the one-argument form with "="; other tests pass name and value as two arguments,
  // and both forms are accepted. The three values fail for different reasons: an unknown character
  // set, a tab width of zero and a paper width that is too small.
  for (const char* option : {"--encoding=NO-SUCH-CHARSET", "--tabs=0", "--paper-width=1"}) {
    SCOPED_TRACE(option);
    messages_.str("");
    EXPECT_EQ(run({option, out, "0", dir_.path("in.txt")}), kExitBadOption);
    EXPECT_TRUE(messages().starts_with("Error: ")) << messages();
    EXPECT_TRUE(messages().ends_with("\ntessaly --help 列出所有选项。\n")) << messages();
  }
  // A refused option stops the run before the port is opened, so not even an empty file may
  // appear.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Gray value of a pixel of a PNG picture, with its size.
struct Picture {
  // One byte a pixel, row after row without padding, so a pixel's index is y * width + x. y is
  // widened before the multiplication so the product is not limited to 32 bits. at() does not
  // check its arguments: x must be below width and y below height.
  unsigned width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(unsigned x, unsigned y) const { return pixels[size_t{y} * width + x]; }
};
// Reads through libpng's simplified interface, which converts the picture to 8-bit gray whatever
// its stored format. Gives no value if the file cannot be opened or decoded.
std::optional<Picture> read_picture(const std::string& path) {
  png_image image{};
  // The rest of the structure must be zero and the version set before the first call, or libpng
  // refuses it.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Set before the buffer is made, as PNG_IMAGE_SIZE works out the byte count from the format. The
  // row stride of 0 passed below means tightly packed rows, which Picture::at relies on.
  image.format = PNG_FORMAT_GRAY;
  Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  return picture;
}

TEST_F(TessalyRun, PreviewDrawsThePaperInsteadOfPrinting) {
  // Line 2 is 60 columns: 480/120 inch, about 102 mm, wider than 80 mm of paper.
  testing::write_file(dir_.path("in.txt"), "合计 Total\n" + std::string(60, 'W') + "\n");
  const std::string port = dir_.path("never.prn");
  const std::string png = dir_.path("receipt.png");
  EXPECT_EQ(run({"--preview", png, "--paper-width", "80", port, "0", dir_.path("in.txt")}),
            kExitSuccess);
  EXPECT_FALSE(std::filesystem::exists(port)) << "a preview prints nothing";
  // Only the end is compared because the conversion note comes first: the text is UTF-8 Chinese.
  EXPECT_TRUE(messages().ends_with(
      "Warning: 第 2 行比纸宽 80 毫米更宽（最宽 102 毫米），超出部分打印不出。\n"
      "Information: 预览图已写入\"" +
      png + "\"，没有打印。\n"))
      << messages();

  const std::optional<Picture> picture = read_picture(png);
  ASSERT_TRUE(picture.has_value());
  // 2 pixels a unit, 8 units of margin each side; the paper is 377 units wide.
  constexpr unsigned kScale = 2, kMargin = 8, kPaper = 377, kDots = 480;
  EXPECT_EQ(picture->width, (kDots + 2 * kMargin) * kScale);
  // The paper's right edge as a pixel column, left margin included: (377 + 8) * 2 = 770. The
  // checks below look one pixel to either side of it, in the top row, which lies in the margin and
  // has no dots.
  const unsigned beyond = (kPaper + kMargin) * kScale;
  EXPECT_EQ(picture->at(beyond - 1, 0), 0xFF) << "white paper up to its edge";
  EXPECT_EQ(picture->at(beyond + 1, 0), 0xC8) << "grey beyond it";
  bool dots_on_paper = false, dots_beyond = false;
  // Ink has two shades, black on the paper and 0x78 past its edge. One dot of each is enough,
  // since the row of W runs across the edge.
  for (unsigned y = 0; y < picture->height; ++y) {
    for (unsigned x = 0; x < picture->width; ++x) {
      dots_on_paper |= x < beyond && picture->at(x, y) == 0x00;
      dots_beyond |= x >= beyond && picture->at(x, y) == 0x78;
    }
  }
  EXPECT_TRUE(dots_on_paper);
  EXPECT_TRUE(dots_beyond) << "what would be lost is shown grey";
}

// A pin's dot is 1/72 inch across, two rows of 1/144 inch: in the tall modes
// the pins of a pass stand two rows apart, so a solid stroke drawn one row a
// dot came out hatched.
TEST_F(TessalyRun, PreviewDrawsSolidStrokesSolidInEveryMode) {
  testing::write_file(dir_.path("in.txt"), "\xA9\xA7\n");  // ┃, a heavy line top to bottom
  // The port "x" is just a filler argument, as a preview does not print. On 10 mm, about 47 units,
  // the character fits even at double width (32 units), so its ink stays black and the checks need
  // not know the grey shade.
  for (const char* mode : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(mode);
    const std::string png = dir_.path(std::string("stroke") + mode + ".png");
    ASSERT_EQ(run({"--preview", png, "--paper-width", "10", "x", mode, dir_.path("in.txt")}),
              kExitSuccess);
    const std::optional<Picture> picture = read_picture(png);
    ASSERT_TRUE(picture.has_value());
    unsigned columns_with_ink = 0;
    for (unsigned x = 0; x < picture->width; ++x) {
      // Starts out as an impossible range, first below the picture and last at the top, so a
      // column without ink keeps first > last and is skipped. Otherwise the two end up as the
      // topmost and lowest black pixel, and every pixel between them must be black.
      unsigned first = picture->height, last = 0;
      for (unsigned y = 0; y < picture->height; ++y) {
        if (picture->at(x, y) != 0x00) continue;
        first = std::min(first, y);
        last = y;
      }
      if (first > last) continue;
      ++columns_with_ink;
      for (unsigned y = first; y <= last; ++y) {
        ASSERT_EQ(picture->at(x, y), 0x00) << "a gap in the stroke at " << x << "," << y;
      }
    }
    // Without this an empty picture would pass, as it has no column in which to find a gap.
    EXPECT_GT(columns_with_ink, 0u);
  }
}

// The picture ends at the raster's height (65536 rows of 1/144 inch, 455
// inches); a long text is cut there, and the warning says at which line.
TEST_F(TessalyRun, PreviewCutAtItsHeightSaysWhere) {
  std::string text;
  // At 40 rows a line this is 68000 rows, 2464 more than the picture can hold.
  for (int i = 0; i < 1700; ++i) text += "A\n";
  testing::write_file(dir_.path("in.txt"), text);
  const std::string png = dir_.path("long.png");
  // Mode 1 takes 40 rows a line: line 1639 starts at row 65520, and its
  // bottom half lies beyond the last row.
  EXPECT_EQ(run({"--preview", png, "--paper-width", "10", "x", "1", dir_.path("in.txt")}),
            kExitSuccess);
  // A cut picture is still written and the run still succeeds; the warning comes before the note
  // that names the file.
  EXPECT_EQ(
      messages(),
      "Warning: 预览图在第 1639 行截断：图高上限 65536 点行（1/144 英寸一行），此后没有画出。\n"
      "Information: 预览图已写入\"" +
          png + "\"，没有打印。\n");
}

TEST_F(TessalyRun, PaperWidthFlagsWideLinesWhilePrintingAndPreviewFailuresAreNamed) {
  // 25 columns: 200/120 inch at double density (42 mm), twice that at single.
  testing::write_file(dir_.path("in.txt"), std::string(25, 'A') + "\nshort\n");
  const std::string out = dir_.path("out.prn");
  EXPECT_EQ(run({"--paper-width=80", out, "0", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(messages(), "");
  // Mode 2 doubles the width: 25 columns become 400/120 inch, or 84.7 mm, shown as 85 and over the
  // limit of 80. The run before it said nothing, so messages_ needs no clearing here.
  EXPECT_EQ(run({"--paper-width=80", out, "2", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(messages(), "Warning: 第 1 行比纸宽 80 毫米更宽（最宽 85 毫米），超出部分打印不出。\n");
  // The warning changes nothing in what is sent: the wide line goes out whole.
  EXPECT_EQ(testing::read_file(out),
            testing::as_string(render_line(std::string(25, 'A'), "2", builtin_glyph_tables())) +
                testing::as_string(render_line("short", "2", builtin_glyph_tables())));

  messages_.str("");
  const std::string png = dir_.path("no/such/dir/p.png");
  EXPECT_EQ(run({"--preview", png, out, "0", dir_.path("in.txt")}), kExitPreviewFailed);
  EXPECT_TRUE(messages().starts_with("Error: 无法写入预览图\"" + png + "\"：")) << messages();
}

TEST_F(TessalyRun, PrintsToAPrinterDeviceNamedLpt) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  platform::PseudoTerminal printer;
  testing::ScopedEnv lpt1("LPT1", printer.slave_path().c_str());
  EXPECT_EQ(run({"LPT1", "1", dir_.path("in.txt")}), kExitSuccess);
  const std::string expected = expected_output("1");
  // One byte more than expected, so a surplus byte is read as well and makes the comparison fail
  // instead of going unnoticed.
  std::string got(expected.size() + 1, '\0');
  size_t have = 0;
  int flags = fcntl(printer.master_fd(), F_GETFL);
  // By now the run has ended and its bytes are waiting. Without O_NONBLOCK the read after the last
  // of them would wait for more; this way it fails and ends the loop.
  fcntl(printer.master_fd(), F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = read(printer.master_fd(), got.data() + have, got.size() - have)) > 0;) {
    have += static_cast<size_t>(n);
  }
  got.resize(have);
  EXPECT_EQ(got, expected);
}

// The program itself, started the way a user or the host application does.
struct ProgramResult {
  // Stays -1 if the program could not be started or was ended by a signal, which matches no exit
  // status.
  int exit_status = -1;
  std::string errors;
  std::string output;
};

// Starts the built program and waits for it to end. Both output streams go to files in dir,
// emptied at each start, so one directory serves many runs; with files instead of pipes the
// program cannot block on output nobody reads while waitpid waits.
ProgramResult run_program(const std::vector<std::string>& arguments, const TempDir& dir) {
  const std::string error_path = dir.path("stderr.txt");
  const std::string output_path = dir.path("stdout.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // posix_spawn takes pointers to non-const char but does not write through them, hence the casts.
  // They point into arguments, which must outlive the call, and the list has to end in a null
  // pointer.
  std::vector<char*> argv = {const_cast<char*>(TESSALY_EXECUTABLE)};
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProgramResult result;
  if (posix_spawn(&pid, TESSALY_EXECUTABLE, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.errors = testing::read_file(error_path);
  result.output = testing::read_file(output_path);
  return result;
}

TEST(TessalyProgram, ExitStatusAndTextsOfARun) {
  TempDir dir;
  // The LPT200 case expects the fallback device /dev/lp199. A variable of that name would be
  // inherited by the started program and send the lines elsewhere.
  ASSERT_EQ(std::getenv("LPT200"), nullptr);
  const std::string kSeeHelp = "tessaly --help 列出所有选项。\n";
  testing::write_file(dir.path("in.txt"), "AB\n\xD6\xD0\n");
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string errors;
  };
  // Refused options add the usage lines and the pointer to --help; refused ports give a single
  // error line. An option after the port is refused even though its name and value are good.
  const Case cases[] = {
      {{}, kExitFileMissing, missing_file_message("")},
      {{"--help", "0"},
       kExitBadOption,
       "Error: 选项\"--help\"只能单独使用。\n" + kUsageLines + kSeeHelp},
      {{"--preveiw", "x.png", dir.path("out.prn"), "3", dir.path("in.txt")},
       kExitBadOption,
       "Error: 不认识的选项\"--preveiw\"。\n" + kUsageLines + kSeeHelp},
      {{dir.path("out.prn"), "3", dir.path("in.txt"), "--tabs", "4"},
       kExitBadOption,
       "Error: 选项\"--tabs\"要写在端口之前。\n" + kUsageLines + kSeeHelp},
      {{dir.path("out.prn"), "3", dir.path("in.txt")}, kExitSuccess, ""},
      {{"/dev/full", "3", dir.path("in.txt")},
       kExitLinesNotSent,
       send_failed_message("/dev/full: No space left on device") + lines_not_sent_message(2, 2)},
      {{"LPT200", "3", dir.path("in.txt")},
       kExitLinesNotSent,
       send_failed_message("/dev/lp199: No such file or directory") + lines_not_sent_message(2, 2)},
      {{dir.path("no-mode.prn"), "4", dir.path("in.txt")},
       kExitSuccess,
       "Warning: 倍宽高\"4\"不是 0~3，没有打印（每行送出空数据）。\n"},
      // The names Windows gives its devices: NUL takes everything, the
      // others are no printer.
      {{"NUL", "3", dir.path("in.txt")}, kExitSuccess, ""},
      {{"\\\\.\\nul", "3", dir.path("in.txt")}, kExitSuccess, ""},
      {{"con", "3", dir.path("in.txt")},
       kExitBadPort,
       "Error: 端口\"con\"是控制台，不是打印机，没有打印。\n"},
      {{"AUX:", "3", dir.path("in.txt")},
       kExitBadPort,
       "Error: 端口\"AUX:\"不指明哪个串口（串口打印机写 COM1、COM2……），没有打印。\n"},
      {{"COM0", "3", dir.path("in.txt")},
       kExitBadPort,
       "Error: 端口\"COM0\"不是串口（串口从 COM1 起编号），没有打印。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    const ProgramResult result = run_program(c.arguments, dir);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.errors, c.errors);
    // Standard output stays empty in these cases, failures included; HelpNamesTheOptionsAndPorts
    // shows the one text that goes there.
    EXPECT_EQ(result.output, "");
  }
  EXPECT_EQ(testing::read_file(dir.path("out.prn")),
            testing::as_string(render_line("AB", "3", builtin_glyph_tables())) +
                testing::as_string(render_line("\xD6\xD0", "3", builtin_glyph_tables())));
  EXPECT_FALSE(std::filesystem::exists(dir.path("x.png")));
  for (const char* name : {"NUL", "nul", "con", "AUX", "AUX:", "COM0"}) {
    EXPECT_FALSE(std::filesystem::exists(name)) << "no file named after the port " << name;
  }
}

TEST(TessalyProgram, HelpNamesTheOptionsAndPorts) {
  TempDir dir;
  const ProgramResult result = run_program({"--help"}, dir);
  EXPECT_EQ(result.exit_status, kExitSuccess);
  EXPECT_EQ(result.errors, "");
  // The help is the usage text opened up at its three line ends: the format and example lines come
  // first, the options and ports follow, and the version line closes it, as the next check shows.
  EXPECT_TRUE(result.output.starts_with(kUsage.substr(0, kUsage.find("\n\n\n")))) << result.output;
  EXPECT_TRUE(result.output.ends_with("\n\n\nVer:1.2                     ----Orlendt 研发部\n"));
  for (const char* named : {"--encoding 编码", "--tabs N", "--preview 图片.png",
                            "--paper-width 毫米", "PRN（即 LPT1）", "COMn（串口打印机"}) {
    EXPECT_NE(result.output.find(named), std::string::npos) << named;
  }
}

// A receipt as an editor saves it today (UTF-8), as GB2312, and as neither.
TEST(TessalyProgram, Utf8Gb2312AndInvalidInput) {
  TempDir dir;
  testing::write_file(dir.path("utf8.txt"), "合计 Total\r\n￥48.50\r\n");
  // The literal is split because a hex escape takes as many hex digits as follow it: "\xA4"
  // directly before "48.50" would swallow the 4 and the 8.
  testing::write_file(dir.path("gb2312.txt"),
                      "\xBA\xCF\xBC\xC6 Total\r\n\xA3\xA4"
                      "48.50\r\n");
  testing::write_file(dir.path("latin1.txt"), "caf\xE9 \xE0 la carte\n");
  // One byte cut off the end of ￥ (EF BF A5): still a UTF-8 receipt.
  testing::write_file(dir.path("utf8-cut.txt"),
                      "合计 Total\r\n\xEF\xBF"
                      "48.50\r\n");
  const std::string receipt =
      testing::as_string(render_line("\xBA\xCF\xBC\xC6 Total", "0", builtin_glyph_tables())) +
      testing::as_string(render_line("\xA3\xA4"
                                     "48.50",
                                     "0", builtin_glyph_tables()));
  const std::string converted_note =
      "Information: 文件是 UTF-8 编码，已转换为 GB2312 打印（--encoding GB2312 则按 GB2312 "
      "读取）。\n";
  struct Case {
    std::vector<std::string> options;
    std::string file;
    std::string errors;
    std::string printed;  // empty: the file's bytes rendered as they are
  };
  // The conversion note appears when the program itself recognized UTF-8, not when --encoding
  // named it. Read as UTF-8, the Latin-1 text has two bad bytes, E9 and E0, each followed by a
  // space; each prints as one blank, which makes four spaces in a row after "caf".
  const Case cases[] = {
      {{}, "utf8.txt", converted_note, receipt},
      {{"--encoding", "UTF-8"}, "utf8.txt", "", receipt},
      {{}, "gb2312.txt", "", receipt},
      {{},
       "utf8-cut.txt",
       converted_note + "Warning: 1 处不是有效的 UTF-8 文本，打印为空白（第一个在第 2 行）。\n",
       testing::as_string(render_line("\xBA\xCF\xBC\xC6 Total", "0", builtin_glyph_tables())) +
           testing::as_string(render_line(" 48.50", "0", builtin_glyph_tables()))},
      {{"--encoding", "gb2312"}, "gb2312.txt", "", receipt},
      // Told it is GB2312, a UTF-8 file prints byte for byte, as it always did.
      {{"--encoding", "GB2312"}, "utf8.txt", "", ""},
      // Neither UTF-8 nor GB2312: printed as it always was, unless told otherwise.
      {{}, "latin1.txt", "", ""},
      {{"--encoding", "UTF-8"},
       "latin1.txt",
       "Warning: 2 处不是有效的 UTF-8 文本，打印为空白（第一个在第 1 行）。\n",
       testing::as_string(render_line("caf    la carte", "0", builtin_glyph_tables()))},
      // Named, it converts: GB2312 has é and à among its pinyin letters.
      {{"--encoding", "ISO-8859-1"},
       "latin1.txt",
       "",
       testing::as_string(
           render_line("caf\xA8\xA6 \xA8\xA4 la carte", "0", builtin_glyph_tables()))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.options.empty() ? "" : " " + c.options[1]));
    std::vector<std::string> arguments = c.options;
    // Options go in front of the port, since after it they are refused. The output file is shared
    // by the cases, each run replacing what the last one left.
    arguments.insert(arguments.end(), {dir.path("out.prn"), "0", dir.path(c.file)});
    const ProgramResult result = run_program(arguments, dir);
    EXPECT_EQ(result.exit_status, kExitSuccess);
    EXPECT_EQ(result.errors, c.errors);
    std::string expected = c.printed;
    if (expected.empty()) {
      for (const std::string& line : split_lines(testing::read_file(dir.path(c.file)))) {
        expected += testing::as_string(render_line(line, "0", builtin_glyph_tables()));
      }
    }
    EXPECT_EQ(testing::read_file(dir.path("out.prn")), expected);
  }
}

// A byte-order mark between a CR and an LF, as a file pieced together from
// others can hold: the CR and the LF stay two line ends, so every line prints
// and the warnings name the lines as the user counts them.
TEST(TessalyProgram, MarkBetweenCrAndLfKeepsEveryLine) {
  TempDir dir;
  testing::write_file(dir.path("in.txt"), "\n\r\xEF\xBB\xBF\n" + std::string(60, 'W') + "\n€\n");
  const ProgramResult result =
      run_program({"--paper-width", "80", dir.path("out.prn"), "0", dir.path("in.txt")}, dir);
  EXPECT_EQ(result.exit_status, kExitSuccess);
  EXPECT_EQ(result.errors,
            "Information: 文件是 UTF-8 编码，已转换为 GB2312 打印（--encoding GB2312 则按 GB2312 "
            "读取）。\n"
            "Warning: 1 个字符在 GB2312 中没有字形，打印为空白（第一个在第 5 行：U+20AC）。\n"
            "Warning: 第 4 行比纸宽 80 毫米更宽（最宽 102 毫米），超出部分打印不出。\n");
  std::string expected;
  for (const std::string& line : std::vector<std::string>{"", "", "", std::string(60, 'W'), " "}) {
    expected += testing::as_string(render_line(line, "0", builtin_glyph_tables()));
  }
  EXPECT_EQ(testing::read_file(dir.path("out.prn")), expected);
}

}  // namespace
}  // namespace tessaly
