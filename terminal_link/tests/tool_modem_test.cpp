// quillon --modem: the call dialled before the command and hung up after
// it, and a dial the modem does not connect.
#include <string>
#include <vector>

#include "modem_line.h"
#include "tool_run.h"

namespace quillon_tool_test {
namespace {

class ToolModem : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon_sim::Terminal terminal;
    terminal.files["A.DAT"] = "x";
    terminal.files["B.DAT"] = "y";
    line.terminals().add_terminal('1', terminal);
    line.start();
  }
  void TearDown() override {
    line.stop();
    EXPECT_EQ(line.terminals().violations(), expected_violations)
        << line.terminals().violation_log();
  }
  RunResult tool(const std::vector<std::string>& arguments) {
    return run(QUILLON_TOOL_PATH, arguments, {{"COM1", line.host_path()}});
  }

  quillon_sim::ModemLine line;
  int expected_violations = 0;
};

TEST_F(ToolModem, DialsRunsTheCommandAndHangsUp) {
  const RunResult listed = tool({"--modem", "5551234", "ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "A.DAT\nB.DAT\n");
  const std::vector<std::string> commands = line.modem().command_lines();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], "ATD5551234");
  EXPECT_EQ(commands[1], "ATH");
  EXPECT_EQ(line.modem().escapes(), 1);
  EXPECT_FALSE(line.modem().connected());
  // The escape's three '+' reach the terminals, as a modem in data mode
  // passes them on before it knows them for an escape.
  expected_violations = 3;
}

TEST_F(ToolModem, ADialThatDoesNotConnectSaysWhatTheModemAnswered) {
  line.modem().script("ATD", quillon_sim::ModemReply::line("BUSY"));
  const RunResult listed = tool({"--modem", "5551234", "ls"});
  EXPECT_EQ(listed.status, 4);
  EXPECT_NE(listed.err.find("COM1 (" + line.host_path() + "): dialling 5551234: the modem"),
            std::string::npos)
      << listed.err;
  EXPECT_NE(listed.err.find("BUSY"), std::string::npos) << listed.err;
  EXPECT_TRUE(line.terminals().take_packets().empty());
}

}  // namespace
}  // namespace quillon_tool_test
