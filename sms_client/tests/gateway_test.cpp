// The exported functions in gateway mode against the simulator's gateway
// page on loopback, reached through PARLETO_GATEWAY_CONNECT_TO. A clock
// running 100 times faster is installed, so the 16,666 ms keep-alive takes
// about 170 ms.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <chrono>
#include <future>
#include <thread>

#include "client_state.h"
#include "gateway_page.h"
#include "parleto.h"
#include "platform/clock.h"
#include "sms_simulator.h"
#include "test_addresses.h"
#include "test_threads.h"
#include "wire/replies.h"

namespace {

using sms_sim::Bytes;
using sms_sim::GatewayBehaviour;
using sms_sim::InboundMessage;
using sms_sim::Outgoing;
namespace command = sms_sim::command;
using namespace std::chrono_literals;

constexpr int kAddressBase = 58;
constexpr int32_t kAccount = 80588;
constexpr uint32_t kLoginId = 0x00CA7E01;
constexpr uint32_t kSpeedup = 100;
constexpr uint32_t kGenerousTimeoutSeconds = 3000;  // 30 s real
constexpr uint32_t kShortTimeoutSeconds = 20;       // 200 ms real
constexpr auto kRealLimit = 10s;

InboundMessage inbound(const std::string& sender, const std::string& text) {
  InboundMessage message;
  message.sender = sender;
  message.text = text;
  message.year = 2027;
  message.month = 1;
  message.day = 1;
  return message;
}

Bytes message_bytes(const Outgoing& message) {
  return sms_sim::Simulator::encode(message, kLoginId);
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes cut(Bytes bytes, size_t less) {
  bytes.resize(bytes.size() - less);
  return bytes;
}

// A compressed message whose body is no LZO1X stream.
Bytes undecompressible(uint8_t code) {
  Bytes bytes = message_bytes({code, Bytes(20, 0)});
  std::fill(bytes.begin() + 28, bytes.end(), 0xFF);
  return bytes;
}

std::string lower_hex(std::string content) {
  for (size_t i = sms_sim::kGatewayMarker.size(); i < content.size(); ++i)
    content[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(content[i])));
  return content;
}

GatewayBehaviour behaviour(const std::function<void(GatewayBehaviour&)>& set) {
  GatewayBehaviour b;
  set(b);
  return b;
}

GatewayBehaviour content(std::function<std::string(const Bytes&)> make) {
  GatewayBehaviour b;
  b.content = std::move(make);
  return b;
}

template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = kRealLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class Gateway : public ::testing::Test {
 protected:
  explicit Gateway(uint32_t speedup = kSpeedup) : clock_(speedup) {}

  void SetUp() override {
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    sms_sim::LoginBehaviour login;
    login.login_id = kLoginId;
    simulator_->set_login(login);
    redirect_to(simulator_->gateway_port());
    Sms_UseGateway(1);
  }
  void TearDown() override {
    Sms_DisConnect();
    Sms_UseGateway(0);
    unsetenv("PARLETO_GATEWAY_CONNECT_TO");
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
    simulator_.reset();
  }

  // Port 80 of the simulator's address is served by its gateway's port.
  void redirect_to(uint16_t port) {
    const std::string& address = simulator_->address();
    setenv("PARLETO_GATEWAY_CONNECT_TO",
           (address + ":80:" + address + ":" + std::to_string(port)).c_str(), 1);
  }

  int32_t connect(uint32_t timeout = kGenerousTimeoutSeconds) {
    return Sms_Connect(simulator_->address().c_str(), kAccount, "demo", "secret", timeout, nullptr);
  }

  static int32_t send(const char* text = "Table 4 is ready", int32_t* id = nullptr) {
    char number[32] = "+8613800138000";
    return Sms_Send(number, text, id);
  }

  static int32_t fetch(std::string* sender = nullptr) {
    char from[32], text[256], time[32];
    int32_t left = Sms_Get(from, text, time);
    if (left >= 0 && sender) *sender = from;
    return left;
  }
  static void drain() {
    while (fetch() >= 0) {
    }
  }

  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
};

TEST_F(Gateway, LogsInSendsAndTakesPushedMessagesFromReplies) {
  const int baseline = parleto_test::thread_count();
  ASSERT_EQ(connect(), SMS_OK);
  // The login and the three requests that follow it, one POST each.
  EXPECT_EQ(simulator_->gateway_requests(), 4u);
  for (uint8_t code : {command::kLogin, command::kInboundFetch, command::kFilterWordList,
                       command::kBlockedNumberList})
    EXPECT_EQ(simulator_->count(code), 1u) << int{code};
  EXPECT_EQ(parleto::client().connection.login_id(), kLoginId);
  bool agent = false;
  for (const std::string& line : simulator_->last_gateway_header_lines()) {
    if (line.rfind("User-Agent: Parleto-", 0) == 0) agent = true;
    EXPECT_NE(line.rfind("Accept:", 0), 0u) << line;
  }
  EXPECT_TRUE(agent);
  EXPECT_EQ(parleto_test::thread_count(), baseline + 1) << "the poll thread";

  int32_t id = 0;
  EXPECT_EQ(send("Table 4 is ready", &id), 1);
  EXPECT_EQ(id, 1001);
  ASSERT_EQ(simulator_->submits().size(), 1u);
  EXPECT_EQ(simulator_->submits()[0].items.at(0).number, "13800138000");

  // Pushed between two requests: it comes inside the next reply, and is
  // queued before that request returns.
  simulator_->push_inbound({inbound("13900139000", "Table 9 wants the bill")},
                           sms_sim::InboundForm::kShort);
  EXPECT_EQ(Sms_KYSms(), 100);
  std::string sender;
  EXPECT_EQ(fetch(&sender), 0);
  EXPECT_EQ(sender, "13900139000");

  Sms_DisConnect();
  EXPECT_EQ(parleto_test::thread_count(), baseline) << "the poll thread is joined";
  EXPECT_FALSE(parleto::client().connection.connected());
}

TEST_F(Gateway, KeepAliveAfterThePollIntervalBringsPushedMessages) {
  drain();
  ASSERT_EQ(connect(), SMS_OK);
  const uint32_t last_send = parleto::client().connection.last_send_tick();
  simulator_->push_inbound({inbound("13900139001", "Booked for eight")},
                           sms_sim::InboundForm::kLong);
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 1, kRealLimit));
  EXPECT_GE(platform::ticks_since(last_send), 16666u) << "not before the interval";
  // The reply to the keep-alive carried the pushed message.
  std::string sender;
  ASSERT_TRUE(eventually([&] { return fetch(&sender) >= 0; }));
  EXPECT_EQ(sender, "13900139001");
  // The next one follows the same interval after it.
  const uint32_t first = platform::tick_ms();
  ASSERT_TRUE(simulator_->wait_for_count(command::kKeepAlive, 2, kRealLimit));
  EXPECT_GE(platform::ticks_since(first), 16000u);
}

// Real time: a time-out of 0 gives each transfer one 50 ms step.
class GatewayRealClock : public Gateway {
 protected:
  GatewayRealClock() : Gateway(1) {}
};

TEST_F(GatewayRealClock, LoginReplyAndInboundBatchInOneReplyAreHandledBeforeConnectReturns) {
  drain();
  simulator_->set_gateway(content([](const Bytes& due) {
    return sms_sim::gateway_content(
        join({due, message_bytes({command::kInboundFetch,
                                  sms_sim::wire::encode_inbound({inbound("13900139002", "first")},
                                                                sms_sim::InboundForm::kShort)})}));
  }));
  // A time-out of 0: the logged-in flag is set at its first check.
  ASSERT_EQ(connect(0), SMS_OK);
  std::string sender;
  EXPECT_GE(fetch(&sender), 0) << "queued before Sms_Connect returned";
  EXPECT_EQ(sender, "13900139002");
}

TEST_F(Gateway, RepliesThatAreCutCorruptOrInEitherCase) {
  ASSERT_EQ(connect(kShortTimeoutSeconds), SMS_OK);
  const Bytes pushed = message_bytes(
      {command::kInboundFetch, sms_sim::wire::encode_inbound({inbound("13900139003", "late")},
                                                             sms_sim::InboundForm::kShort)});
  struct Case {
    const char* name;
    // The content, from the messages due (the submit echo among them).
    std::function<std::string(const Bytes&)> content;
    int32_t sent;         // what Sms_Send returns
    bool inbound_queued;  // the pushed message was handled
  };
  const Case cases[] = {
      {"lower-case hex", [](const Bytes& due) { return lower_hex(sms_sim::gateway_content(due)); },
       1, false},
      {"the marker alone", [](const Bytes&) { return std::string(sms_sim::kGatewayMarker); },
       SMS_TIMEOUT, false},
      {"no marker", [](const Bytes&) { return std::string("<html>Service busy</html>"); },
       SMS_TIMEOUT, false},
      {"echo, then a truncated record",
       [&](const Bytes& due) {
         return sms_sim::gateway_content(join({due, cut(pushed, 1)}));
       },
       1, false},
      {"a record, then a truncated echo",
       [&](const Bytes& due) {
         return sms_sim::gateway_content(join({pushed, cut(due, 3)}));
       },
       SMS_TIMEOUT, true},
      // The echo was handled before the record that failed the exchange.
      {"echo, then a record that does not decompress",
       [&](const Bytes& due) {
         return sms_sim::gateway_content(join({due, undecompressible(command::kInboundFetch)}));
       },
       1, false},
      {"a record that does not decompress, then the echo",
       [&](const Bytes& due) {
         return sms_sim::gateway_content(join({undecompressible(command::kSubmit), due, pushed}));
       },
       SMS_TIMEOUT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drain();
    simulator_->set_gateway(content(c.content));
    EXPECT_EQ(send(), c.sent);
    EXPECT_EQ(fetch() >= 0, c.inbound_queued);
  }
}

TEST_F(Gateway, PeersThatLieAboutLengthsStallOrStopReading) {
  ASSERT_EQ(connect(kShortTimeoutSeconds), SMS_OK);
  struct Case {
    const char* name;
    GatewayBehaviour behaviour;
    int32_t sent;
  };
  const Case cases[] = {
      {"a longer length, then closed: what came is used",
       behaviour([](GatewayBehaviour& b) { b.announced_length = 100000; }), 1},
      {"a longer length, held open: what came is used at the limit",
       behaviour([](GatewayBehaviour& b) {
         b.announced_length = 100000;
         b.hold_after_reply = true;
       }),
       1},
      {"a shorter length: the echo is cut",
       behaviour([](GatewayBehaviour& b) { b.announced_length = 60; }), SMS_TIMEOUT},
      {"a length beyond 16 MiB",
       behaviour([](GatewayBehaviour& b) { b.announced_length = (16u << 20) + 1; }), SMS_TIMEOUT},
      {"no length", behaviour([](GatewayBehaviour& b) { b.with_length = false; }), SMS_TIMEOUT},
      {"reads, never answers", behaviour([](GatewayBehaviour& b) { b.answer = false; }),
       SMS_TIMEOUT},
      {"never reads", behaviour([](GatewayBehaviour& b) { b.read_requests = false; }), SMS_TIMEOUT},
      {"answers after the time-out", behaviour([](GatewayBehaviour& b) { b.answer_delay = 400ms; }),
       SMS_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_->set_gateway(c.behaviour);
    const uint32_t start = platform::tick_ms();
    EXPECT_EQ(send(), c.sent);
    // Within the time-out, and a few 50 ms steps.
    EXPECT_LE(platform::ticks_since(start), kShortTimeoutSeconds * 1000 + 1500);
  }
  simulator_->set_gateway({});
  EXPECT_EQ(send(), 1) << "the next exchange is whole again";
}

TEST_F(Gateway, DisconnectDuringASlowTransferReturnsAtOnce) {
  ASSERT_EQ(connect(), SMS_OK);
  simulator_->set_gateway(behaviour([](GatewayBehaviour& b) { b.answer_delay = 20s; }));
  const size_t before = simulator_->gateway_requests();
  auto sending = std::async(std::launch::async, [] { return send(); });
  ASSERT_TRUE(eventually([&] { return simulator_->gateway_requests() > before; }));
  const auto start = std::chrono::steady_clock::now();
  Sms_DisConnect();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  ASSERT_EQ(sending.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(sending.get(), SMS_TIMEOUT);
}

TEST_F(Gateway, ConnectFailsForANameThatIsNoHostAndTimesOutWithoutAGateway) {
  EXPECT_EQ(Sms_Connect("no host/path", kAccount, "demo", "secret", 10, nullptr),
            SMS_CONNECT_FAILED);
  EXPECT_EQ(simulator_->gateway_requests(), 0u);
  // Nothing listens where the gateway is looked for: the login is not
  // answered.
  redirect_to(1);
  const uint32_t start = platform::tick_ms();
  EXPECT_EQ(connect(kShortTimeoutSeconds), SMS_LOGIN_TIMEOUT);
  EXPECT_GE(platform::ticks_since(start), kShortTimeoutSeconds * 1000);
  EXPECT_FALSE(parleto::client().connection.connected());
}

}  // namespace
