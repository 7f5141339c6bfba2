// parleto's subcommands end to end against the simulated service: what
// reaches the service, what the tool prints (JSON Lines read by python3's
// json module), and its exit statuses.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "scripted_proxy.h"
#include "test_addresses.h"
#include "tool_fixture.h"

namespace parleto_tool_test {
namespace {

using namespace std::chrono_literals;
namespace command = sms_sim::command;

sms_sim::InboundMessage inbound(const std::string& sender, const std::string& text) {
  sms_sim::InboundMessage message;
  message.sender = sender;
  message.text = text;
  message.year = 2027;
  message.month = 1;
  message.day = 1;
  message.hour = 3;
  message.minute = 4;
  message.second = 5;
  return message;
}

std::string str(const JsonValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : "(not a string)";
}
int64_t num(const JsonValue& value) {
  const auto* number = std::get_if<int64_t>(&value);
  return number ? *number : -999999;
}

TEST_F(ParletoTool, SendTakesTheTextFromTheArgumentOrStandardInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string text;  // as the service receives it, before the caption
  };
  const Case cases[] = {
      {"argument", {"send", "13800138000", "Lunch is ready"}, "ignored", "Lunch is ready"},
      {"dash", {"send", "13800138000", "-"}, "Dinner at eight\n", "Dinner at eight"},
      {"no text", {"send", "13800138000"}, "Two\nlines\r\n", "Two\nlines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = simulator_->submits().size();
    const Outcome o = parleto(c.args, {}, c.input);
    EXPECT_EQ(o.status, 0) << o.err;
    const auto submits = simulator_->submits();
    ASSERT_EQ(submits.size(), before + 1);
    ASSERT_EQ(submits.back().items.size(), 1u);
    const sms_sim::SubmittedItem& item = submits.back().items[0];
    EXPECT_EQ(item.number, "13800138000");
    EXPECT_EQ(item.text, c.text + "[sim]");
    EXPECT_EQ(o.out, "13800138000: 1 part accepted, first message id " +
                         std::to_string(item.message_id) + "\n");
  }
}

TEST_F(ParletoTool, SendResultsAndTheirExitStatuses) {
  simulator_->set_blocked_numbers({"13800000000"});
  // The number in normal form, the parts, the first id.
  Outcome o = parleto({"--json", "send", "+8613800138000", std::string(100, 'x')});
  EXPECT_EQ(o.status, 0) << o.err;
  auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(str(objects[0]["number"]), "13800138000");
  EXPECT_EQ(num(objects[0]["parts"]), 2);
  ASSERT_EQ(simulator_->submits().size(), 1u);
  EXPECT_EQ(num(objects[0]["id"]), simulator_->submits()[0].items[0].message_id);

  // Extension and send time.
  o = parleto({"send", "--extension", "42", "--at", "2027-02-03 04:05:06", "13900139000", "Later"});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(simulator_->submits().size(), 2u);
  const sms_sim::SubmittedItem later = simulator_->submits()[1].items[0];
  EXPECT_EQ(later.sender_extension, "42");
  EXPECT_EQ(later.time.year, 2027);
  EXPECT_EQ(later.time.month, 2);
  EXPECT_EQ(later.time.second, 6);

  // Refusals: nothing reaches the service.
  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Refusal refusals[] = {
      {{"send", "13800000000", "hi"}, 1, "blocked list (-5: "},
      {{"send", "12345", "hi"}, 1, "the number is invalid"},
      {{"send", "13800138000", std::string(700, 'y')}, 1, "(-6: "},
      {{"send", "13800138000", ""}, 2, "the text is empty"},
      {{"send", "13800138000", "hi", "--at", "tomorrow"}, 2, "--at takes"},
      {{"send"}, 2, "send takes"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.args.back());
    o = parleto(r.args);
    EXPECT_EQ(o.status, r.status);
    EXPECT_NE(o.err.find(r.says), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(simulator_->count(command::kSubmit), 2u);
}

TEST_F(ParletoTool, BatchReportsEveryLine) {
  simulator_->set_blocked_numbers({"13800000000"});
  const std::string file = write_file("batch",
                                      "13800138000 Table 1 is ready\n"
                                      "13800000000\tTable 2 is ready\n"
                                      "# a comment\n"
                                      "\n"
                                      "  13900139000   Table 3, with  spaces\r\n");
  Outcome o = parleto({"--json", "batch", file});
  EXPECT_EQ(o.status, 1) << "a blocked number is a refusal: " << o.err;
  const auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 3u) << o.out;
  ASSERT_EQ(simulator_->submits().size(), 1u);
  const auto items = simulator_->submits()[0].items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[2].text, "Table 3, with  spaces[sim]");
  const struct {
    int64_t line;
    const char* number;
    const char* status;
  } expected[] = {{1, "13800138000", "accepted"},
                  {2, "13800000000", "blocked"},
                  {5, "13900139000", "accepted"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto object = objects[i];
    EXPECT_EQ(num(object["line"]), expected[i].line);
    EXPECT_EQ(str(object["number"]), expected[i].number);
    EXPECT_EQ(str(object["status"]), expected[i].status);
    if (std::string(expected[i].status) == "accepted")
      EXPECT_EQ(num(object["id"]), items[i].message_id);
    else
      EXPECT_EQ(num(object["result"]), -5);
  }

  // The same without the blocked line, from standard input, in plain text.
  o = parleto({"batch", "-"}, {}, "13800138000 One\n13900139000 Two\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("line 2: 13900139000: accepted, message id"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("2 of 2 messages accepted"), std::string::npos) << o.out;

  // A file that is not a batch is refused before anything is sent.
  const struct {
    std::string content;
    const char* says;
  } broken[] = {
      {"13800138000 fine\n13900139000\n", "batch:2: no text after the number"},
      {"13800138000 " + std::string(169, 'z') + "\n", "batch:1: the text is longer"},
      {std::string(25, '1') + " long number\n", "batch:1: the number is longer"},
      {"# only a comment\n", "batch: no message in it"},
  };
  const int connections = simulator_->connections_accepted();
  for (const auto& b : broken) {
    SCOPED_TRACE(b.says);
    o = parleto({"batch", write_file("batch", b.content)});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(b.says), std::string::npos) << o.err;
  }
  o = parleto({"batch", directory_ + "/missing"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("missing: No such file"), std::string::npos) << o.err;
  EXPECT_EQ(simulator_->connections_accepted(), connections);

  // Only the first part of a text would go: a text longer than one part
  // (70 characters to a mobile number, 58 to others; a Chinese character
  // counts one) is refused after the login, before anything is sent.
  const std::string chinese_70 = [] {  // 150 bytes of UTF-8, within a record's 168
    std::string text(30, 'a');
    for (int i = 0; i < 40; ++i) text += "\xE4\xBD\xA0";
    return text;
  }();
  ASSERT_EQ(parleto({"batch", "-"}, {}, "13800138000 " + chinese_70 + "\n").status, 0);
  ASSERT_EQ(parleto({"batch", "-"}, {}, "01012345678 " + std::string(58, 'a') + "\n").status, 0);
  const int sent = static_cast<int>(simulator_->count(command::kSubmit));
  const struct {
    std::string line;
    const char* says;
  } too_long[] = {
      {"+8613800138000 " + chinese_70 + "x", "standard input:2: the text has 71 characters"},
      {"01012345678 " + std::string(59, 'a'), "standard input:2: the text has 59 characters"},
  };
  for (const auto& t : too_long) {
    SCOPED_TRACE(t.says);
    o = parleto({"batch", "-"}, {}, "13900139000 fine\n" + t.line + "\n");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(t.says), std::string::npos) << o.err;
  }
  EXPECT_EQ(static_cast<int>(simulator_->count(command::kSubmit)), sent);
}

TEST_F(ParletoTool, LargeBatchGoesInRequestsWithProgressOnATerminal) {
  std::string content;
  for (int i = 0; i < 1200; ++i)
    content += "139" + std::to_string(10000000 + i) + " Order " + std::to_string(i) + "\n";
  OnTerminal terminal(command({"batch", write_file("batch", content)}), {{"HOME", directory_}});
  const Outcome o = terminal.finish(kLimit);
  EXPECT_EQ(o.status, 0);
  for (const char* step : {"] 500/1200", "] 1000/1200", "] 1200/1200"})
    EXPECT_NE(o.out.find(step), std::string::npos) << step;
  EXPECT_NE(o.out.find("1200 of 1200 messages accepted"), std::string::npos);
  const auto batches = simulator_->submits();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].items.size(), 500u);
  EXPECT_EQ(batches[2].items.size(), 200u);
  EXPECT_EQ(batches[2].items.back().text, "Order 1199[sim]");
}

TEST_F(ParletoTool, ReceivePrintsTheWaitingMessages) {
  // "\xC4\xE3\xBA\xC3" is GBK for two Chinese characters (UTF-8 in the
  // tool's C locale).
  simulator_->queue_inbound({inbound("13900139000", "Table \"4\" \\ wants\tthe bill"),
                             inbound("13700137000", "\xC4\xE3\xBA\xC3")});
  Outcome o = parleto({"receive", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 2u) << o.out;
  EXPECT_EQ(str(objects[0]["sender"]), "13900139000");
  EXPECT_EQ(str(objects[0]["text"]), "Table \"4\" \\ wants\tthe bill");
  EXPECT_EQ(str(objects[0]["time"]), "2027.01.01 03:04:05");
  EXPECT_EQ(str(objects[1]["text"]), "\xE4\xBD\xA0\xE5\xA5\xBD");
  EXPECT_EQ(str(objects[1]["second"]), "");

  // Fetched once: the next receive finds none. Plain lines keep one line
  // per message.
  o = parleto({"receive"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  simulator_->queue_inbound({inbound("13900139000", "two\nlines")});
  o = parleto({"receive"});
  EXPECT_EQ(o.out, "2027.01.01 03:04:05 13900139000: two lines\n");
}

TEST_F(ParletoTool, MessagesFetchedByOtherSubcommandsAreKeptForReceive) {
  // Every login fetches what waits at the service, which hands it out once.
  simulator_->queue_inbound({inbound("13900139000", "came with a send")});
  Outcome o = parleto({"send", "13800138000", "hello"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("1 message received meanwhile; parleto receive prints it"),
            std::string::npos)
      << o.err;
  const std::string inbox =
      directory_ + "/.local/state/parleto/inbox-" + simulator_->address() + "-1001";
  struct stat status {};
  ASSERT_EQ(stat(inbox.c_str(), &status), 0) << inbox;
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  simulator_->queue_inbound({inbound("13700137000", "came with a balance\tand a tab")});
  EXPECT_EQ(parleto({"balance"}).status, 0);
  simulator_->queue_inbound({inbound("13600136000", "waiting at the service")});
  o = parleto({"--json", "receive"});
  EXPECT_EQ(o.status, 0) << o.err;
  const auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 3u) << o.out;
  EXPECT_EQ(str(objects.at(0).at("text")), "came with a send");
  EXPECT_EQ(str(objects.at(1).at("text")), "came with a balance\tand a tab");
  EXPECT_EQ(str(objects.at(1).at("time")), "2027.01.01 03:04:05");
  EXPECT_EQ(str(objects.at(2).at("sender")), "13600136000");
  EXPECT_EQ(parleto({"receive"}).out, "") << "printed once";

  // The kept ones are printed also when the service cannot be reached.
  simulator_->queue_inbound({inbound("13900139000", "kept")});
  EXPECT_EQ(parleto({"status", "1001"}).status, 0);
  simulator_->stop();
  o = parleto({"receive"});
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(o.out, "2027.01.01 03:04:05 13900139000: kept\n");
}

TEST_F(ParletoTool, ReceiveFollowPrintsUntilInterrupted) {
  simulator_->queue_inbound({inbound("13900139000", "waiting")});
  Background follow(command({"receive", "--follow", "--json"}), {{"HOME", directory_}});
  ASSERT_TRUE(follow.wait_for_lines(1, kLimit)) << follow.out();
  simulator_->push_inbound({inbound("13700137000", "pushed")}, sms_sim::InboundForm::kShort);
  ASSERT_TRUE(follow.wait_for_lines(2, kLimit)) << follow.out();
  simulator_->push_inbound({inbound("13600136000", "long form")}, sms_sim::InboundForm::kLong);
  ASSERT_TRUE(follow.wait_for_lines(3, kLimit)) << follow.out();
  follow.signal(SIGINT);
  const Outcome o = follow.finish(kLimit);
  EXPECT_EQ(o.status, 130);
  EXPECT_NE(o.err.find("interrupted"), std::string::npos) << o.err;
  auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(str(objects[0]["text"]), "waiting");
  EXPECT_EQ(str(objects[1]["sender"]), "13700137000");
  EXPECT_EQ(str(objects[2]["text"]), "long form");
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (simulator_->open_connections() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(simulator_->open_connections(), 0) << "the connection was left open";
}

TEST_F(ParletoTool, StatusBalanceAndCancel) {
  ASSERT_EQ(parleto({"send", "13800138000", "to cancel"}).status, 0);
  const std::string id = std::to_string(simulator_->submits()[0].items[0].message_id);
  simulator_->set_available_messages(42, -100);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, whole
    const char* err;  // a part of standard error
  };
  const Case cases[] = {
      {{"status", id}, 0, "message " + id + ": status 1\n", ""},
      {{"--json", "status", id}, 0, "{\"id\":" + id + ",\"status\":1}\n", ""},
      {{"status", "77"}, 0, "message 77: status 0 (the service has none)\n", ""},
      {{"balance"}, 0, "42 messages may still be sent\n", ""},
      {{"--json", "balance"}, 0, "{\"available\":42}\n", ""},
      {{"cancel", id}, 0, "message " + id + " cancelled\n", ""},
      {{"cancel", id}, 1, "", "not cancelled"},
      {{"status", "0"}, 2, "", "status takes one message ID"},
      {{"cancel", "12x"}, 2, "", "cancel takes one message ID"},
      {{"balance", "now"}, 2, "", "balance takes no argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Outcome o = parleto(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
}

TEST_F(ParletoTool, ConnectionFailuresHaveTheirOwnStatus) {
  const std::string nowhere = parleto_test::unused_address(66);
  write_file("nowhere", "server = " + nowhere + "\naccount = 1\npassword = x\ntimeout = 1\n");
  Outcome o = run({PARLETO_TOOL_PATH, "--config", directory_ + "/nowhere", "balance"}, {});
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("cannot connect to " + nowhere + ": -1: "), std::string::npos) << o.err;

  sms_sim::LoginBehaviour refuse;
  refuse.mode = sms_sim::LoginBehaviour::Mode::kRefuse;
  refuse.refuse_code = 6;
  simulator_->set_login(refuse);
  o = parleto({"balance"});
  EXPECT_EQ(o.status, 4);
  EXPECT_NE(o.err.find("as demo, account 1001 refused: -4: "), std::string::npos) << o.err;

  // A time-out of 0 waits one 50 ms step for the login reply.
  sms_sim::LoginBehaviour silent;
  silent.mode = sms_sim::LoginBehaviour::Mode::kNoReply;
  simulator_->set_login(silent);
  write_file("config", settings("password = secret\n", 0));
  o = parleto({"balance"});
  EXPECT_EQ(o.status, 5);
  EXPECT_NE(o.err.find("no login reply from " + simulator_->address()), std::string::npos) << o.err;
}

TEST_F(ParletoTool, RequestsWithoutAReply) {
  // The service takes the message and never answers it.
  simulator_->mute(command::kSubmit);
  write_file("config", settings("password = secret\n", 1));
  const auto started = std::chrono::steady_clock::now();
  Outcome o = parleto({"send", "13800138000", "unanswered"});
  EXPECT_EQ(o.status, 5);
  EXPECT_NE(o.err.find("no reply within the time-out (-2: "), std::string::npos) << o.err;
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);

  // Interrupted while it waits: the connection closes at once, the status
  // says which signal.
  write_file("config", settings("password = secret\n", 600));
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const size_t sent = simulator_->count(command::kSubmit);
    Background send(command({"send", "13800138000", "interrupted"}), {{"HOME", directory_}});
    ASSERT_TRUE(simulator_->wait_for_count(command::kSubmit, sent + 1, kLimit));
    const auto interrupted = std::chrono::steady_clock::now();
    send.signal(signal_number);
    o = send.finish(kLimit);
    EXPECT_EQ(o.status, 128 + signal_number);
    EXPECT_NE(o.err.find("parleto: interrupted ("), std::string::npos) << o.err;
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 3s);
  }
}

TEST_F(ParletoTool, GatewayMode) {
  const std::string address = simulator_->address();
  const Environment redirect = {
      {"PARLETO_GATEWAY_CONNECT_TO",
       address + ":80:" + address + ":" + std::to_string(simulator_->gateway_port())}};
  write_file("config", settings("password = secret\ngateway = on\n"));
  Outcome o = parleto({"--json", "send", "13800138000", "through the gateway"}, redirect);
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(simulator_->submits().size(), 1u);
  EXPECT_EQ(simulator_->submits()[0].items[0].text, "through the gateway[sim]");
  EXPECT_GE(simulator_->gateway_requests(), 2u) << "the login and the send went as HTTP requests";
  auto objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(num(objects[0]["parts"]), 1);

  // Waiting messages come in the replies to the gateway's requests.
  simulator_->queue_inbound({inbound("13900139000", "by the gateway")});
  o = parleto({"--json", "receive"}, redirect);
  EXPECT_EQ(o.status, 0) << o.err;
  objects = json_lines(o.out);
  ASSERT_EQ(objects.size(), 1u) << o.out;
  EXPECT_EQ(str(objects[0]["text"]), "by the gateway");
}

TEST_F(ParletoTool, ThroughAProxy) {
  sms_sim::ScriptedProxy proxy(simulator_->address());
  ASSERT_TRUE(proxy.start());
  sms_sim::ScriptedProxy::Script script;
  script.protocol = sms_sim::ScriptedProxy::Protocol::kSocks5;
  script.user = "relay";
  script.password = "proxy-secret";
  proxy.set_script(script);
  write_file("config",
             settings("password = secret\nproxy = socks5\nproxy-host = " + simulator_->address() +
                      "\nproxy-port = " + std::to_string(proxy.port()) + "\nproxy-user = relay\n"));
  Outcome o = parleto({"send", "13800138000", "through the proxy"},
                      {{"PARLETO_PROXY_PASSWORD", "proxy-secret"}});
  EXPECT_EQ(o.status, 0) << o.err;
  ASSERT_EQ(proxy.handshakes().size(), 1u);
  EXPECT_TRUE(proxy.handshakes()[0].authenticated);
  EXPECT_EQ(proxy.handshakes()[0].target_host, simulator_->address());
  EXPECT_EQ(simulator_->count(command::kSubmit), 1u);

  // A proxy that refuses the tunnel: the server cannot be reached.
  script.answer = sms_sim::ScriptedProxy::Answer::kRefuse;
  proxy.set_script(script);
  o = parleto({"balance"}, {{"PARLETO_PROXY_PASSWORD", "proxy-secret"}});
  EXPECT_EQ(o.status, 3);
  EXPECT_NE(o.err.find("through SOCKS5 proxy " + simulator_->address()), std::string::npos)
      << o.err;
  proxy.stop();
  EXPECT_EQ(proxy.violations(), 0u);
}

}  // namespace
}  // namespace parleto_tool_test
