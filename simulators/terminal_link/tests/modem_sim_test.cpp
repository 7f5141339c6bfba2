// The modem simulator, typed at byte by byte on its pseudo-terminal: command
// lines and their framed results, echo, a dial through to the terminals
// behind it, the +++ escape and its guard times on the scaled clock, and the
// answers a test scripts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem_line.h"
#include "platform/clock.h"
#include "raw_host.h"

namespace quillon_sim_test {
namespace {

using quillon_sim::ModemMode;
using quillon_sim::ModemReply;

std::string result(const std::string& text) {
  return "\r\n" + text + "\r\n";
}

class ModemSim : public ::testing::Test {
 protected:
  void SetUp() override {
    line.terminals().add_terminal('1');
    line.start();
  }
  void TearDown() override { line.stop(); }

  // Types `text` and CR; returns what came back once it ends with `answer`
  // (or all that came in the wait).
  std::string type(const std::string& text, const std::string& answer) {
    host.send(text + "\r");
    return host.read_until(answer);
  }
  void dial() {
    ASSERT_EQ(type("ATD5551234", result("CONNECT 9600")), "ATD5551234\r" + result("CONNECT 9600"));
    ASSERT_EQ(line.modem().mode(), ModemMode::data);
  }
  // What a host does to leave data mode: 300 ticks of silence before, between
  // and after three '+'.
  void host_escape() {
    for (int i = 0; i < 3; ++i) {
      platform::sleep_ms(300);
      host.send("+");
    }
  }
  // The terminal behind the modem answers a warm start.
  void expect_terminal_reached() {
    host.send(command_packet('1', 'A', ""));
    EXPECT_EQ(host.read_reply().kind, WireReply::Kind::ack);
  }

  platform::ScaledClock fast_clock{20};
  platform::ScopedClock use_fast_clock{fast_clock};
  quillon_sim::ModemLine line;
  RawHost host{line.host_path()};
};

TEST_F(ModemSim, CommandLinesAnswerWithFramedResults) {
  struct Case {
    const char* name;
    std::string typed;
    std::string answer;  // after the echo of the line and its CR
  } cases[] = {
      {"AT", "AT", result("OK")},
      {"lower case", "at", result("OK")},
      {"identification line, then OK", "ATI", result("QSIM MODEM 1.0") + result("OK")},
      {"guard-time register", "ATS12?", result("005") + result("OK")},
      {"register set, then read", "ATS2=43S2?", result("043") + result("OK")},
      {"settings a host sends at start", "ATZ X4 M0 L0 &C1 &D2 V1 Q0", result("OK")},
      {"numeric results are not spoken", "ATV0", result("ERROR")},
      {"unknown command", "ATJ", result("ERROR")},
      {"register out of range", "ATS300=1", result("ERROR")},
      {"value out of range", "ATS12=256", result("ERROR")},
      {"back to data mode with no call", "ATO", result("NO CARRIER")},
      {"hang up with no call", "ATH", result("OK")},
      {"dial and stay in command mode", "ATD555;", result("OK")},
      {"noise before AT is dropped", "+++AT", result("OK")},
      {"backspace", "ATJ\bE1", result("OK")},
      {"a line of 300 characters", "AT" + std::string(298, 'E'), result("ERROR")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(type(c.typed, c.answer), c.typed + "\r" + c.answer) << c.name;
  }
  // A line without AT is not a command: echoed, never answered.
  host.send("HELLO\r");
  EXPECT_EQ(host.read_for(RawHost::kSilenceWaitMs), "HELLO\r");
  EXPECT_EQ(line.modem().command_lines().size(), std::size(cases) + 1);
  EXPECT_EQ(line.modem().command_lines().back(), "HELLO");
  EXPECT_EQ(line.modem().mode(), ModemMode::command);
  EXPECT_FALSE(line.modem().connected());
}

TEST_F(ModemSim, EchoFollowsE0AndE1) {
  EXPECT_EQ(type("ATE0", result("OK")), "ATE0\r" + result("OK")) << "the line itself is echoed";
  EXPECT_FALSE(line.modem().echo());
  EXPECT_EQ(type("AT", result("OK")), result("OK"));
  EXPECT_EQ(type("ATE1", result("OK")), result("OK"));
  EXPECT_EQ(type("AT", result("OK")), "AT\r" + result("OK"));
  EXPECT_EQ(type("ATE0", result("OK")), "ATE0\r" + result("OK"));
  EXPECT_EQ(type("ATZ", result("OK")), result("OK"));
  EXPECT_TRUE(line.modem().echo()) << "reset turns echo on";
}

TEST_F(ModemSim, DialReachesTheTerminalsAndTheEscapeComesBack) {
  dial();
  EXPECT_TRUE(line.modem().connected());
  EXPECT_EQ(line.modem().dialled(), "5551234");
  expect_terminal_reached();

  host_escape();
  EXPECT_EQ(host.read_until(result("OK")), result("OK"));
  EXPECT_EQ(line.modem().mode(), ModemMode::command);
  EXPECT_TRUE(line.modem().connected()) << "the call stays up";
  EXPECT_EQ(line.modem().escapes(), 1);
  EXPECT_TRUE(line.modem().to_far_side().ends_with("+++")) << "the '+' are data too";

  EXPECT_EQ(type("ATO", result("CONNECT 9600")), "ATO\r" + result("CONNECT 9600"));
  EXPECT_EQ(line.modem().mode(), ModemMode::data);
  expect_terminal_reached();

  host_escape();
  EXPECT_EQ(host.read_until(result("OK")), result("OK"));
  EXPECT_EQ(type("ATH", result("OK")), "ATH\r" + result("OK"));
  EXPECT_FALSE(line.modem().connected());
  EXPECT_EQ(type("ATO", result("NO CARRIER")), "ATO\r" + result("NO CARRIER"));
  EXPECT_EQ(line.modem().escapes(), 2);
}

// The OK of an escape waits for the guard time of silence after the third
// '+'; S12 sets the guard in units of 20 ticks.
TEST_F(ModemSim, EscapeAnswersAfterTheGuardTime) {
  ASSERT_EQ(type("ATS12=25", result("OK")), "ATS12=25\r" + result("OK"));
  EXPECT_EQ(line.modem().escape_timing().guard_ms, 500u);
  dial();
  platform::sleep_ms(600);
  host.send("+++");
  const uint32_t sent = platform::tick_ms();
  EXPECT_EQ(host.read_until(result("OK")), result("OK"));
  EXPECT_GE(platform::tick_ms() - sent, 500u);
  EXPECT_EQ(line.modem().mode(), ModemMode::command);
}

TEST_F(ModemSim, WhatIsNotAnEscapeStaysData) {
  struct Case {
    const char* name;
    std::string setup;  // a command line before the dial
    std::function<void()> send;
  } cases[] = {
      {"no silence before the first '+'", "AT",
       [this] {
         platform::sleep_ms(300);
         host.send("x+++");
       }},
      {"data within the guard time after the third '+'", "AT",
       [this] {
         platform::sleep_ms(300);
         host.send("+++x");
       }},
      {"four '+'", "AT",
       [this] {
         platform::sleep_ms(300);
         host.send("++++");
       }},
      {"a guard time longer than the host's pauses", "ATS12=50", [this] { host_escape(); }},
      {"escape character off", "ATS2=200", [this] { host_escape(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(type(c.setup, result("OK")), c.setup + "\r" + result("OK"));
    dial();
    c.send();
    // Three times the longest guard of these cases: no OK comes.
    host.read_for(3 * 1000 / static_cast<int>(fast_clock.speedup()));
    EXPECT_EQ(line.modem().mode(), ModemMode::data);
    EXPECT_EQ(line.modem().escapes(), 0);
    line.modem().drop_carrier();
    EXPECT_EQ(host.read_until(result("NO CARRIER")), result("NO CARRIER"));
    EXPECT_EQ(line.modem().mode(), ModemMode::command);
    ASSERT_EQ(type("ATZ", result("OK")), "ATZ\r" + result("OK"));
  }
}

TEST_F(ModemSim, ScriptedAnswersReplaceTheModemsOnce) {
  const std::string long_line = "\r\nCONNECT " + std::string(150, '9') + "\r\n";
  line.modem().script("ATD", ModemReply::line("BUSY"));
  line.modem().script("ati", ModemReply::raw(long_line));
  line.modem().script("ATS", ModemReply::silence());
  line.modem().script("AT&F", ModemReply::line("NO ANSWER", 400));

  EXPECT_EQ(type("ATDT1", result("BUSY")), "ATDT1\r" + result("BUSY"));
  EXPECT_FALSE(line.modem().connected()) << "a scripted answer changes nothing";
  EXPECT_EQ(type("ATI", long_line), "ATI\r" + long_line);
  host.send("ATS0?\r");
  EXPECT_EQ(host.read_for(RawHost::kSilenceWaitMs), "ATS0?\r");
  const uint32_t typed = platform::tick_ms();
  EXPECT_EQ(type("AT&F", result("NO ANSWER")), "AT&F\r" + result("NO ANSWER"));
  EXPECT_GE(platform::tick_ms() - typed, 400u);

  EXPECT_EQ(type("ATI", result("OK")), "ATI\r" + result("QSIM MODEM 1.0") + result("OK"))
      << "used once";
  const std::vector<std::string> expected{"ATDT1", "ATI", "ATS0?", "AT&F", "ATI"};
  EXPECT_EQ(line.modem().command_lines(), expected);
}

TEST_F(ModemSim, FarSideRingsAndHangsUp) {
  line.modem().ring();
  EXPECT_EQ(host.read_until(result("RING")), result("RING"));
  dial();
  line.modem().drop_carrier();
  EXPECT_EQ(host.read_until(result("NO CARRIER")), result("NO CARRIER"));
  EXPECT_EQ(line.modem().mode(), ModemMode::command);
  EXPECT_FALSE(line.modem().connected());
  EXPECT_EQ(type("AT", result("OK")), "AT\r" + result("OK"));
}

}  // namespace
}  // namespace quillon_sim_test
