#include "tessaly_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "line_renderer.h"
#include "messages.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "test_support.h"

extern char** environ;

namespace tessaly {
namespace {

using testing::TempDir;

constexpr uint32_t kSpeedup = 50;

// The usage as the Linux program shows it: its own name and a Linux path.
const std::string kUsage =
    "格式：tessaly [端口:LPT1] [倍宽高:0~3] [文件名]\n"
    "      tessaly --help\n"
    "范例：tessaly LPT1 0 /tmp/PrintFile.txt\n\n\n"
    "Ver:1.2                     ----Orlendt 研发部\n";
const std::string kMissingFileMessage = "Error: 文件\"%\"不存在！\n" + kUsage;
const std::string kSendFailedMessage =
    "Information: 无法送出数据，\n请检查打印机电源是否打开、信号线是否接好\n";

std::string missing_file_message(const std::string& name) {
  std::string message = kMissingFileMessage;
  message.replace(message.find('%'), 1, name);
  return message;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Mixed GB2312 and ASCII, with an empty line and a stray high byte.
const std::vector<std::string> kLines = {"\xD6\xD0\xCE\xC4 Chinese", "", "\xB0 tail"};
std::string sample_text() {
  return kLines[0] + "\r\n" + kLines[1] + "\r\n" + kLines[2] + "\r\n";
}

std::string expected_output(const std::string& mode) {
  std::string all;
  for (const std::string& line : kLines) {
    all += testing::as_string(render_line(line, mode, builtin_glyph_tables()));
  }
  return all;
}

class TessalyRun : public ::testing::Test {
 protected:
  int run(const std::vector<std::string>& arguments, const GlyphTables& tables) {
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
  const Case cases[] = {
      {{out, "0", missing}, missing},
      {{out, "0", dir_.path("")}, dir_.path("")},  // a directory is not a file to print
      {{}, ""},
      {{out, "0"}, ""},
  };
  for (const Case& c : cases) {
    messages_.str("");
    EXPECT_EQ(run(c.arguments), kExitFileMissing);
    EXPECT_EQ(messages(), missing_file_message(c.shown_name));
  }
  EXPECT_FALSE(testing::read_file(out).size()) << "nothing is printed";
}

TEST_F(TessalyRun, PrintsEveryLineToAFileInEachMode) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  for (const char* mode : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(mode);
    const std::string out = dir_.path(std::string("out") + mode + ".prn");
    const uint32_t start = platform::tick_ms();
    EXPECT_EQ(run({out, mode, dir_.path("in.txt")}), kExitSuccess);
    EXPECT_GE(platform::ticks_since(start), kLines.size() * kLinePauseMs)
        << "pause after each line";
    EXPECT_EQ(testing::read_file(out), expected_output(mode));
  }
  EXPECT_EQ(messages(), "");
}

TEST_F(TessalyRun, UnknownModeSendsEmptyLines) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  const std::string out = dir_.path("out.prn");
  testing::write_file(out, "old");
  EXPECT_EQ(run({out, "4", dir_.path("in.txt")}), kExitSuccess);
  EXPECT_EQ(testing::read_file(out), "");
}

TEST_F(TessalyRun, EveryLineThePortRefusesIsReportedAndTheRestTried) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  for (const std::string& port : {dir_.path("no/dir/out.prn"), std::string("/dev/full")}) {
    SCOPED_TRACE(port);
    messages_.str("");
    EXPECT_EQ(run({port, "0", dir_.path("in.txt")}), kExitLinesNotSent);
    EXPECT_EQ(messages(), repeated(kSendFailedMessage, static_cast<int>(kLines.size())));
  }
}

TEST_F(TessalyRun, UnreadableFileStopsWithAnErrorReport) {
  const std::string out = dir_.path("out.prn");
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
  short_tables.asc16 = short_tables.asc16.first(kAsc16Size - 1);
  EXPECT_EQ(run({out, "0", dir_.path("in.txt")}, short_tables), kExitNoGlyphTables);
  EXPECT_EQ(messages(), "");
  EXPECT_FALSE(testing::read_file(out).size());
}

TEST_F(TessalyRun, PrintsToAPrinterDeviceNamedLpt) {
  testing::write_file(dir_.path("in.txt"), sample_text());
  platform::PseudoTerminal printer;
  testing::ScopedEnv lpt1("LPT1", printer.slave_path().c_str());
  EXPECT_EQ(run({"LPT1", "1", dir_.path("in.txt")}), kExitSuccess);
  const std::string expected = expected_output("1");
  std::string got(expected.size() + 1, '\0');
  size_t have = 0;
  int flags = fcntl(printer.master_fd(), F_GETFL);
  fcntl(printer.master_fd(), F_SETFL, flags | O_NONBLOCK);
  for (ssize_t n; (n = read(printer.master_fd(), got.data() + have, got.size() - have)) > 0;) {
    have += static_cast<size_t>(n);
  }
  got.resize(have);
  EXPECT_EQ(got, expected);
}

// The program itself, started the way a user or the host application does.
struct ProgramResult {
  int exit_status = -1;
  std::string errors;
  std::string output;
};

ProgramResult run_program(const std::vector<std::string>& arguments, const TempDir& dir) {
  const std::string error_path = dir.path("stderr.txt");
  const std::string output_path = dir.path("stdout.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  testing::write_file(dir.path("in.txt"), "AB\n\xD6\xD0\n");
  struct Case {
    std::vector<std::string> arguments;
    int exit_status;
    std::string errors;
    std::string output;
  };
  const Case cases[] = {
      {{}, kExitFileMissing, missing_file_message("")},
      {{"--help"}, kExitSuccess, "", kUsage},
      // Not alone, "--help" is a port name like any other.
      {{"--help", "0"}, kExitFileMissing, missing_file_message("")},
      {{dir.path("out.prn"), "3", dir.path("in.txt")}, kExitSuccess, ""},
      {{"/dev/full", "3", dir.path("in.txt")}, kExitLinesNotSent, repeated(kSendFailedMessage, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    const ProgramResult result = run_program(c.arguments, dir);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output, c.output);
  }
  EXPECT_EQ(testing::read_file(dir.path("out.prn")),
            testing::as_string(render_line("AB", "3", builtin_glyph_tables())) +
                testing::as_string(render_line("\xD6\xD0", "3", builtin_glyph_tables())));
}

}  // namespace
}  // namespace tessaly
