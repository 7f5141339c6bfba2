// parleto's settings file and passwords: errors naming the file and line,
// the default place of the file, a file with a password that others may
// read, the password from the environment and from a prompt on a terminal
// (without echo, the terminal restored also on Ctrl-C), and passwd.
#include <sys/stat.h>

#include <chrono>

#include "tool_fixture.h"

namespace parleto_tool_test {
namespace {

using namespace std::chrono_literals;

// A plain substring test, so a message may have more text around the expected part.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(ParletoTool, SettingsErrorsNameTheFileAndLine) {
  const std::string good = settings("password = secret\n");
  const struct {
    std::string content;
    // Errors about one line go on with ":<line>: "; something missing from the whole file has no
    // line, so its text begins with ": ".
    std::string says;  // after "<path>"
  } cases[] = {
      {"server 127.0.0.1\n", ":1: expected 'key = value'"},
      {good + "sever = 127.0.0.1\n", ":7: unknown key 'sever'"},
      {"account = 12ab\n", ":1: account must be a number"},
      {"account = 2147483648\n", ":1: account must be a number"},
      {"server = 127.0.0.1\ntimeout = -1\n", ":2: timeout must be a number of seconds"},
      {good + "gateway = maybe\n", ":7: gateway must be on or off"},
      {good + "proxy = socks6\n", ":7: proxy must be none, socks4, socks5 or http"},
      {good + "proxy-port = 70000\n", ":7: proxy-port must be a port number"},
      {good + "server = 127.0.0.9\n", ":7: server is given twice (first on line 2)"},
      {"server = " + std::string(64, 'h') + "\n", ":1: server is longer than 63 characters"},
      {"account = 1\npassword = x\n", ": no server given"},
      {"server = 127.0.0.1\n", ": no account given"},
      {good + "proxy = http\n", ": a proxy needs proxy-host and proxy-port"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const std::string path = write_file("config", c.content);
    const Outcome o = parleto({"balance"});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(has(o.err, "parleto: " + path + c.says)) << o.err;
  }
  // Names its own file with --config, through run() directly; the empty environment leaves the
  // tool without HOME.
  const Outcome missing = run({PARLETO_TOOL_PATH, "--config", directory_ + "/none", "balance"}, {});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(has(missing.err, directory_ + "/none: No such file or directory")) << missing.err;
  // Checked once for all the cases: each settings error must be found before the tool connects.
  EXPECT_EQ(simulator_->connections_accepted(), 0);
}

// Each mistake must give status 2, its own message and the usage text. The password option is
// tried in both spellings, with the value as the next argument and after "=".
TEST_F(ParletoTool, CommandLineErrors) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{}, "no command given"},
      {{"sendd"}, "unknown command: sendd"},
      {{"balance", "--verbose"}, "unknown option or missing value: --verbose"},
      {{"--password", "secret", "balance"}, "no option takes a password"},
      {{"--password=secret", "balance"}, "no option takes a password"},
      {{"send", "--follow", "13800138000", "x"}, "--follow is for receive only"},
      {{"receive", "--at", "2027-01-01 00:00:00"}, "--extension and --at are for send only"},
      {{"balance", "--config"}, "unknown option or missing value: --config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome o = parleto(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(has(o.err, c.says)) << o.err;
    EXPECT_TRUE(has(o.err, "usage: parleto")) << o.err;
  }
  // Asking for the version is no error: status 0, with the whole of standard output compared, not
  // just a part.
  const Outcome version = parleto({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("parleto ") + PARLETO_TEST_VERSION + "\n");
  EXPECT_EQ(simulator_->connections_accepted(), 0);
}

TEST_F(ParletoTool, DefaultSettingsPlaces) {
  const std::string body = settings("password = secret\n");
  // mkdir() creates one level at a time, so each parent comes before its child.
  ASSERT_EQ(mkdir((directory_ + "/xdg").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((directory_ + "/xdg/parleto").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((directory_ + "/.config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((directory_ + "/.config/parleto").c_str(), 0700), 0);
  write_file("xdg/parleto/config", body);
  write_file(".config/parleto/config", "account = 1\n");  // no server: tells which was read
  // Both places hold a file here. Only the one under XDG_CONFIG_HOME is complete, so status 0
  // shows that it was preferred.
  Outcome o = run({PARLETO_TOOL_PATH, "balance"},
                  {{"HOME", directory_}, {"XDG_CONFIG_HOME", directory_ + "/xdg"}});
  EXPECT_EQ(o.status, 0) << o.err;
  // child_environment() removes the test's own XDG_CONFIG_HOME, so the tool falls back to .config
  // under HOME; the path in the error proves which file it read.
  o = run({PARLETO_TOOL_PATH, "balance"}, {{"HOME", directory_}});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(has(o.err, directory_ + "/.config/parleto/config: no server given")) << o.err;
}

TEST_F(ParletoTool, PasswordFileOthersMayReadIsRefused) {
  // One permission bit for group or others is enough to refuse the file, writing included (0620,
  // 0602); 0400 shows that the owner need not have write permission.
  const struct {
    mode_t mode;
    bool refused;
  } cases[] = {{0644, true}, {0640, true},  {0620, true},
               {0602, true}, {0600, false}, {0400, false}};
  for (const auto& c : cases) {
    // The trace prints the mode in decimal: 0644 appears as 420.
    SCOPED_TRACE(c.mode);
    const std::string path = write_file("config", settings("password = secret\n"), c.mode);
    // Read anew for each case because the count goes on growing: an accepted file adds one
    // connection, a refused one adds none.
    const int connections = simulator_->connections_accepted();
    const Outcome o = parleto({"balance"});
    EXPECT_EQ(o.status, c.refused ? 2 : 0) << o.err;
    EXPECT_EQ(has(o.err, "holds a password but other users may read or change it"), c.refused)
        << o.err;
    EXPECT_EQ(has(o.err, "run: chmod 600 " + path), c.refused) << o.err;
    EXPECT_EQ(simulator_->connections_accepted(), connections + (c.refused ? 0 : 1));
  }
  // The proxy's password counts the same; a file without any may be read.
  write_file("config", settings("proxy-password = relay\n"), 0644);
  // The login password comes from the environment here, so the proxy's password alone causes the
  // refusal.
  EXPECT_EQ(parleto({"balance"}, {{"PARLETO_PASSWORD", "secret"}}).status, 2);
  write_file("config", settings(), 0644);
  EXPECT_EQ(parleto({"balance"}, {{"PARLETO_PASSWORD", "secret"}}).status, 0);
}

TEST_F(ParletoTool, PasswordFromTheEnvironment) {
  simulator_->set_password("from-env");
  write_file("config", settings(), 0644);
  EXPECT_EQ(parleto({"balance"}, {{"PARLETO_PASSWORD", "from-env"}}).status, 0);
  // A wrong password has its own status, 4, apart from 2 for settings and command line errors.
  EXPECT_EQ(parleto({"balance"}, {{"PARLETO_PASSWORD", "wrong"}}).status, 4);
  // It takes the place of the file's.
  write_file("config", settings("password = stale\n"));
  // Had the file's "stale" been used, the simulator would have refused the login.
  EXPECT_EQ(parleto({"balance"}, {{"PARLETO_PASSWORD", "from-env"}}).status, 0);

  // None at all, and no terminal to ask on.
  write_file("config", settings());
  // The runs above have already connected, so the check below compares with this count rather than
  // with zero.
  const int connections = simulator_->connections_accepted();
  const Outcome o = parleto({"balance"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(has(o.err,
                  "no password: none in the settings file, PARLETO_PASSWORD is not set, "
                  "and there is no terminal to ask on"))
      << o.err;
  EXPECT_EQ(simulator_->connections_accepted(), connections);
}

TEST_F(ParletoTool, PasswordPromptWithoutEcho) {
  simulator_->set_password("typed-secret");
  write_file("config", settings());
  OnTerminal terminal(command({"balance"}), {{"HOME", directory_}});
  // Typing has to wait for the prompt: keys sent while echo is still on would show on the screen
  // and fail the check below.
  ASSERT_TRUE(terminal.wait_for("Password for demo@" + simulator_->address() + ": ", kLimit))
      << terminal.screen();
  // Asked as soon as the prompt is seen, so the tool must switch echo off before it writes the
  // prompt.
  EXPECT_FALSE(terminal.echoing());
  terminal.type("typed-secret\n");
  const Outcome o = terminal.finish(kLimit);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_TRUE(has(o.out, "100 messages may still be sent")) << o.out;
  // On a terminal o.out is the whole screen, so an echo at any moment of the run would be found
  // here.
  EXPECT_FALSE(has(o.out, "typed-secret")) << "echoed: " << o.out;
  EXPECT_TRUE(terminal.echoing()) << "the terminal was left without echo";
}

TEST_F(ParletoTool, InterruptAtThePromptRestoresTheTerminal) {
  write_file("config", settings());
  OnTerminal terminal(command({"send", "13800138000", "never"}), {{"HOME", directory_}});
  ASSERT_TRUE(terminal.wait_for("Password for ", kLimit)) << terminal.screen();
  ASSERT_FALSE(terminal.echoing());
  // The terminal, not the test, turns this byte into SIGINT for the program, as a key press would;
  // the half-typed password is never completed with a newline.
  terminal.type("half-typ\x03");  // Ctrl-C
  const Outcome o = terminal.finish(kLimit);
  // 128 + 2 for SIGINT. decode_status() gives 130 for a death by the signal as well as for an exit
  // with 130, so the message and the echo are checked too.
  EXPECT_EQ(o.status, 130) << o.out;
  EXPECT_TRUE(has(o.out, "interrupted")) << o.out;
  EXPECT_TRUE(terminal.echoing()) << "the terminal was left without echo";
  EXPECT_EQ(simulator_->connections_accepted(), 0);
}

// The steps build on each other through the simulator's password, which goes from "secret" to
// "second" to "third"; each step must log in with what the one before left.
TEST_F(ParletoTool, PasswdChangesThePassword) {
  // From the environment; the file's copy is now stale, and the tool says so.
  const std::string path = write_file("config", settings("password = secret\n"));
  Outcome o = parleto({"passwd"}, {{"PARLETO_NEW_PASSWORD", "second"}});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "password changed\n");
  EXPECT_TRUE(has(o.err, path + " still holds the old password")) << o.err;
  EXPECT_EQ(simulator_->current_password(), "second");

  // Asked twice on the terminal: different answers change nothing.
  write_file("config", settings());
  // The current password comes from the environment, so the terminal is asked for the new one
  // only.
  OnTerminal differ(command({"passwd"}), {{"HOME", directory_}, {"PARLETO_PASSWORD", "second"}});
  ASSERT_TRUE(differ.wait_for("New password: ", kLimit)) << differ.screen();
  differ.type("third\n");
  ASSERT_TRUE(differ.wait_for("New password again: ", kLimit)) << differ.screen();
  differ.type("thrid\n");
  o = differ.finish(kLimit);
  EXPECT_EQ(o.status, 2);
  // Looked for in o.out because a terminal mixes standard error into the screen; o.err stays empty
  // for OnTerminal.
  EXPECT_TRUE(has(o.out, "the two new passwords differ")) << o.out;
  EXPECT_EQ(simulator_->current_password(), "second");

  OnTerminal same(command({"--json", "passwd"}),
                  {{"HOME", directory_}, {"PARLETO_PASSWORD", "second"}});
  ASSERT_TRUE(same.wait_for("New password: ", kLimit)) << same.screen();
  EXPECT_FALSE(same.echoing());
  same.type("third\n");
  ASSERT_TRUE(same.wait_for("New password again: ", kLimit)) << same.screen();
  same.type("third\n");
  o = same.finish(kLimit);
  EXPECT_EQ(o.status, 0) << o.out;
  // Covers both entries and the JSON result: the new password may appear in neither.
  EXPECT_FALSE(has(o.out, "third")) << o.out;
  EXPECT_TRUE(has(o.out, "{\"changed\":true}")) << o.out;
  EXPECT_EQ(simulator_->current_password(), "third");

  // A service that refuses.
  simulator_->set_password_change_result(1);
  // The login is valid and both passwords are given, so only the change itself can be refused:
  // status 1, and the old password stays in force.
  o = parleto({"passwd"}, {{"PARLETO_PASSWORD", "third"}, {"PARLETO_NEW_PASSWORD", "fourth"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(has(o.err, "password change at " + simulator_->address() + ": refused")) << o.err;
  EXPECT_EQ(simulator_->current_password(), "third");
}

}  // namespace
}  // namespace parleto_tool_test
