// quillon's one-exchange commands against a simulated terminal: what they
// print (text and JSON, read back by an independent parser), what they do
// to the terminal, and the exit status and message of each kind of failure.
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tool_run.h"

namespace quillon_tool_test {
namespace {

// Names that take three listing replies (three names a reply), one with a
// quote, a backslash and a byte of the terminal's code page.
const std::vector<std::string> kFiles = {"A.DAT",         "B.DAT",     "MENU.EXE", "PRICES.DAT",
                                         "Q\"\\\xC4.DAT", "SALES.DAT", "STOCK.DAT"};

// The constructor fills initial_terminal because ToolLine::SetUp hands it to the simulator before
// a test body runs. A test that changes the terminal later has to go through sim.with_terminal.
class ToolCommands : public ToolLine {
 protected:
  ToolCommands() {
    for (const std::string& name : kFiles) initial_terminal.files[name] = "x";
    initial_terminal.poll_records = {"0001,TABLE 4,3", "0002,TABLE 7,1"};
  }
};

// Ends every name with a line feed, the last one too, so a comparison also fails when the final
// one is missing.
std::string lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

TEST_F(ToolCommands, LsListsEveryNameAsTextAndAsJson) {
  RunResult listed = tool({"ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, lines(kFiles));

  // The name at index 4 is left out of the joined text and checked on its own. Encoding as Latin-1
  // turns the character U+00C4 back into the byte 0xC4, and only the fifth comparison may be True.
  listed = tool({"ls", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Each byte as the character of its number, so every name comes back whole.
  EXPECT_EQ(python_json(listed.out,
                        "v['address'], ','.join(v['files'][:4] + v['files'][5:]),"
                        " [n.encode('latin-1') == b'Q\"\\\\\\xc4.DAT' for n in v['files']]"),
            "1 A.DAT,B.DAT,MENU.EXE,PRICES.DAT,SALES.DAT,STOCK.DAT"
            " [False, False, False, False, True, False, False]");
}

TEST_F(ToolCommands, InfoReportsIdentificationMemoryAndTheProgram) {
  // No program has been started yet, so the JSON holds null, which Python prints as None. The nine
  // digits 128064032 become 128, 64 and 32, and 0512 becomes 512.
  RunResult info = tool({"info", "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  // The simulated terminal's memory report "128064032" "0512" "0256".
  EXPECT_EQ(python_json(info.out,
                        "v['address'], v['identification'], v['memory'], v['program'],"
                        " v['library_version']"),
            "1 QT-SIM 1.0 [128, 64, 32, 512, 256] None 4");

  // MENU.EXE is one of kFiles, so the terminal has it to run, and the next info must name it.
  ASSERT_EQ(tool({"run", "MENU.EXE"}).status, 0);
  EXPECT_EQ(terminal().running_program, "MENU.EXE");
  info = tool({"info"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("identification:  QT-SIM 1.0\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("memory report:   128 64 32 512 256\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("program:         MENU.EXE\n"), std::string::npos) << info.out;
}

TEST_F(ToolCommands, RmDeletesEachNameAndTimeSetsTheClock) {
  ASSERT_EQ(tool({"rm", "A.DAT", "B.DAT"}).status, 0);
  EXPECT_EQ(terminal().files.count("A.DAT") + terminal().files.count("B.DAT"), 0u);
  // Five names left of seven: rm took the two it was given and nothing else.
  EXPECT_EQ(terminal().files.size(), kFiles.size() - 2);

  ASSERT_EQ(tool({"time", "--set", "20270101123456"}).status, 0);
  EXPECT_EQ(terminal().clock, "20270101123456");
  // Without a value, this computer's local time: fourteen digits.
  const RunResult now = tool({"time", "--set"});
  ASSERT_EQ(now.status, 0) << now.err;
  // The expected time is read back from the terminal, not computed here, so a second passing in
  // between cannot fail the comparison.
  const std::string clock = terminal().clock;
  EXPECT_EQ(clock.size(), 14u);
  EXPECT_EQ(clock.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(now.out, "clock set to " + clock + "\n");
}

TEST_F(ToolCommands, PollPrintsTheRecordsInOrder) {
  const RunResult polled = tool({"poll", "--once"});
  ASSERT_EQ(polled.status, 0) << polled.err;
  EXPECT_EQ(polled.out, "0001,TABLE 4,3\n0002,TABLE 7,1\n");
  EXPECT_TRUE(terminal().poll_records.empty());
}

TEST_F(ToolCommands, PollKeepsAskingUntilInterrupted) {
  // tool() would wait for the program to end, and this one runs until a signal. A Process lets the
  // test work on the simulator meanwhile.
  Process poll(QUILLON_TOOL_PATH, {"poll", "--interval", "20"}, environment());
  // Records that come in while it waits are printed as they come.
  ASSERT_TRUE(eventually([&] { return terminal().poll_records.empty(); }));
  // Added after the first two records were fetched, so only a later poll can find it.
  sim.with_terminal('1', [](quillon_sim::Terminal& t) { t.poll_records.push_back("0003,LATE"); });
  ASSERT_TRUE(eventually([&] { return terminal().poll_records.empty(); }));
  // Sent once the late record has left the terminal; an earlier signal could end the program
  // without it.
  poll.send_signal(SIGINT);
  const RunResult polled = poll.finish();
  // 130 is 128 plus 2, the number of SIGINT.
  EXPECT_EQ(polled.status, 130);
  EXPECT_EQ(polled.out, "0001,TABLE 4,3\n0002,TABLE 7,1\n0003,LATE\n");
}

// An empty message means that standard error must be empty too. arrange, when set, prepares the
// simulator just before the command runs.
struct FailureCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string message;  // part of standard error
  std::function<void(quillon_sim::TerminalSimulator&)> arrange = {};
};

// Status 2 is a command line that is refused, 3 a port that does not open, 4 no answer, 5 NAK and
// 6 a request the terminal turns down; exists answers with 0 or 1. The number inside a message is
// a separate code: the NAK case exits with 5 but prints 3. All cases share one simulator, so what
// one arranges must be used up by its own command.
TEST_F(ToolCommands, EachKindOfFailureHasItsStatusAndSaysWhy) {
  const std::string device = "COM1 (" + pty.slave_path() + ")";
  const std::vector<FailureCase> cases = {
      {"a file that is there", {"exists", "SALES.DAT"}, 0, ""},
      {"a file that is not", {"exists", "NONE.DAT"}, 1, ""},
      {"no command", {}, 2, "no command given"},
      {"unknown command", {"format"}, 2, "unknown command format"},
      {"too many operands", {"ls", "A.DAT"}, 2, "ls: too many arguments"},
      {"an option of another command", {"get", "--json", "A.DAT"}, 2, "not an option of get"},
      {"the clock cannot be read", {"time"}, 2, "cannot be read"},
      {"a bad address", {"--address", "12", "ls"}, 2, "--address needs one character"},
      {"a port out of range", {"--port", "COM512", "ls"}, 2, "COM1 to COM511"},
      {"no such device",
       {"--port", "/nonexistent/tty", "ls"},
       3,
       "COM1 (/nonexistent/tty): cannot open the port"},
      {"no terminal at the address",
       {"--address", "9", "--timeout", "50", "ls"},
       4,
       device + ", terminal 9: listing the files: 4 (time-out"},
      {"NAK on every send",
       {"ls"},
       5,
       device + ", terminal 1: listing the files: 3 (NAK",
       [](quillon_sim::TerminalSimulator& s) { s.nak_next_packets(10); }},
      {"no such file to delete", {"rm", "NONE.DAT"}, 6, "deleting NONE.DAT: 48 (no such file"},
      {"no such program", {"run", "NONE.EXE"}, 6, "running NONE.EXE: 48"},
      {"a clock the terminal refuses",
       {"time", "--set", "2027"},
       6,
       "setting the clock to 2027: 2 (the terminal refused"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange(sim);
    const RunResult result = tool(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    if (c.message.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find("quillon: "), std::string::npos) << result.err;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
  }
}

TEST_F(ToolCommands, HelpAndVersion) {
  const RunResult help = tool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"ls", "get", "put", "rm", "exists", "run", "time", "info", "poll"}) {
    // The indent before and the space after tie the match to the list of commands, so the same
    // word in running text does not count.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
  }
  const RunResult version = tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("libquillon version 4"), std::string::npos) << version.out;
}

class SleepingTerminal : public ToolLine {
 protected:
  SleepingTerminal() {
    initial_terminal.files["A.DAT"] = "x";
    initial_terminal.power = quillon_sim::Power::asleep;
  }
};

TEST_F(SleepingTerminal, PowerSavingWakesItForTheCommandAndPutsItBackToSleep) {
  // Shows first that the sleeping terminal does not answer: without the option the command times
  // out with status 4. The success that follows is therefore due to --power-saving.
  EXPECT_EQ(tool({"--timeout", "100", "ls"}).status, 4);
  const RunResult listed = tool({"--power-saving", "ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "A.DAT\n");
  EXPECT_EQ(terminal().power, quillon_sim::Power::asleep);
}

}  // namespace
}  // namespace quillon_tool_test
