// open_tunnel on a connected socket against the scripted proxy, which
// relays a granted tunnel to the SMS simulator: every proxy kind, each
// refusal and malformed or late reply, the bytes behind a reply, and a
// handshake abandoned while it waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "scripted_proxy.h"
#include "test_addresses.h"
#include "tunnel_client.h"

namespace {

using Answer = sms_sim::ScriptedProxy::Answer;
using Protocol = sms_sim::ScriptedProxy::Protocol;
using Stage = sms_sim::ScriptedProxy::Stage;
using Script = sms_sim::ScriptedProxy::Script;
using namespace std::chrono_literals;

constexpr int kAddressBase = 61;
constexpr uint32_t kReadLimitTicks = 10000;
// Far below the limit a read may wait (50 ms real at this clock), with room
// for a loaded machine.
constexpr uint32_t kFarBelowTheLimit = 5000;
// A name the resolver refuses here (it holds spaces), so no query leaves
// the machine; the scripted proxy resolves it from its own table.
const char* const kUnresolvable = "sms service here";

void expect_no_violations(const sms_sim::ScriptedProxy& proxy) {
  std::string log;
  for (const std::string& line : proxy.violation_log()) log += "\n  " + line;
  EXPECT_EQ(proxy.violations(), 0u) << "protocol violations of the client:" << log;
}

class ProxyTunnel : public ::testing::Test {
 protected:
  explicit ProxyTunnel(uint32_t speedup = 100) : clock_(speedup) {}

  void SetUp() override {
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    proxy_ = std::make_unique<sms_sim::ScriptedProxy>(simulator_->address());
    ASSERT_TRUE(proxy_->start());
  }
  void TearDown() override {
    if (proxy_) {
      proxy_->stop();
      expect_no_violations(*proxy_);
    }
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
  }

  parleto::ProxySettings settings(int32_t type, const char* user = nullptr,
                                  const char* password = nullptr) const {
    return parleto_test::proxy_at(type, proxy_->address(), proxy_->port(), user, password);
  }

  platform::ScaledClock clock_;
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::unique_ptr<sms_sim::ScriptedProxy> proxy_;
};

Script script(Protocol protocol, Answer answer = Answer::kGrant, Stage stage = Stage::kConnect) {
  Script s;
  s.protocol = protocol;
  s.answer = answer;
  s.stage = stage;
  return s;
}

Script with_user(Script s, const char* user, const char* password) {
  s.user = user;
  s.password = password;
  return s;
}

struct GrantCase {
  const char* what;
  Script script;
  int32_t type;
  const char* user;
  const char* password;
  bool unresolvable_target;
  bool socks4a;
  bool offered_user_password;
  bool authenticated;
};

// A granted tunnel reaches the target the request named, with the exact
// method and credentials each kind sends.
TEST_F(ProxyTunnel, EveryKindOpensTheTunnelToTheServer) {
  const GrantCase cases[] = {
      {"SOCKS4 to the server's address", script(Protocol::kSocks4), 1, nullptr, nullptr, false,
       false, false, false},
      {"SOCKS4 (type 2), name resolved by the proxy", script(Protocol::kSocks4), 2, nullptr,
       nullptr, true, true, false, false},
      {"SOCKS5 without authentication", script(Protocol::kSocks5), 3, nullptr, nullptr, false,
       false, false, false},
      {"SOCKS5 with user and password", with_user(script(Protocol::kSocks5), "alice", "s3cret"), 3,
       "alice", "s3cret", false, false, true, true},
      {"SOCKS5 with a user, proxy picks no authentication", script(Protocol::kSocks5), 3, "alice",
       "s3cret", false, false, true, false},
      {"SOCKS5 to a name only the proxy resolves", script(Protocol::kSocks5), 3, nullptr, nullptr,
       true, false, false, false},
      {"HTTP CONNECT", script(Protocol::kHttp), 4, nullptr, nullptr, false, false, false, false},
      {"HTTP CONNECT with Basic", with_user(script(Protocol::kHttp), "bob", "pa:ss word"), 4, "bob",
       "pa:ss word", false, false, false, true},
  };
  for (const GrantCase& c : cases) {
    SCOPED_TRACE(c.what);
    Script s = c.script;
    s.names[kUnresolvable] = simulator_->address();
    proxy_->set_script(s);
    const size_t before = proxy_->handshakes().size();
    const int accepted = simulator_->connections_accepted();
    const std::string target = c.unresolvable_target ? kUnresolvable : simulator_->address();
    auto result = parleto_test::open_through(settings(c.type, c.user, c.password), target);
    EXPECT_TRUE(result.opened) << result.failure;
    ASSERT_TRUE(proxy_->wait_for_handshakes(before + 1, 5s));
    const auto handshake = proxy_->handshakes().back();
    EXPECT_TRUE(handshake.granted);
    EXPECT_EQ(handshake.target_host, target);
    EXPECT_EQ(handshake.target_port, 2036);
    EXPECT_EQ(handshake.socks4a, c.socks4a);
    EXPECT_EQ(handshake.offered_user_password, c.offered_user_password);
    EXPECT_EQ(handshake.authenticated, c.authenticated);
    EXPECT_TRUE(simulator_->wait_for_connections(accepted + 1, 5s));
    // Far from the 10 s a read may wait: every reply is taken as it comes.
    EXPECT_LT(result.ticks, kFarBelowTheLimit);
  }
}

struct FailCase {
  const char* what;
  Script script;
  int32_t type;
  const char* user;
  const char* password;
  const char* failure_names;  // part of the failure text
  bool waits_for_the_limit;   // fails only when a read's 10 s pass
};

TEST_F(ProxyTunnel, RefusalsAndBadRepliesFailTheHandshake) {
  const FailCase cases[] = {
      {"SOCKS4 refusal", script(Protocol::kSocks4, Answer::kRefuse), 1, nullptr, nullptr, "refused",
       false},
      {"SOCKS4 reply with version 4", script(Protocol::kSocks4, Answer::kMalformed), 1, nullptr,
       nullptr, "refused", false},
      {"SOCKS4 closed mid-reply", script(Protocol::kSocks4, Answer::kCloseMidReply), 1, nullptr,
       nullptr, "closed", false},
      {"SOCKS4 silent", script(Protocol::kSocks4, Answer::kSilent), 1, nullptr, nullptr,
       "within 10 s", true},
      {"SOCKS5 no acceptable method", script(Protocol::kSocks5, Answer::kRefuse, Stage::kMethod), 3,
       nullptr, nullptr, "none of the offered methods", false},
      {"SOCKS5 method reply with version 4",
       script(Protocol::kSocks5, Answer::kMalformed, Stage::kMethod), 3, nullptr, nullptr,
       "none of the offered methods", false},
      {"SOCKS5 wrong password", with_user(script(Protocol::kSocks5), "alice", "right"), 3, "alice",
       "wrong-password", "refused the user name and password", false},
      {"SOCKS5 closed mid authentication reply",
       with_user(script(Protocol::kSocks5, Answer::kCloseMidReply, Stage::kAuth), "a-91", "b-92"),
       3, "a-91", "b-92", "closed", false},
      {"SOCKS5 silent after the credentials",
       with_user(script(Protocol::kSocks5, Answer::kSilent, Stage::kAuth), "a-91", "b-92"), 3,
       "a-91", "b-92", "within 10 s", true},
      {"SOCKS5 connect refused", script(Protocol::kSocks5, Answer::kRefuse), 3, nullptr, nullptr,
       "refused the connection", false},
      {"SOCKS5 connect reply with version 4", script(Protocol::kSocks5, Answer::kMalformed), 3,
       nullptr, nullptr, "refused the connection", false},
      {"SOCKS5 connect reply shorter than its address type says",
       script(Protocol::kSocks5, Answer::kShortReply), 3, nullptr, nullptr, "within 10 s", true},
      {"SOCKS5 closed mid connect reply", script(Protocol::kSocks5, Answer::kCloseMidReply), 3,
       nullptr, nullptr, "closed", false},
      {"SOCKS5 proxy that never reads", script(Protocol::kSocks5, Answer::kNeverRead), 3, nullptr,
       nullptr, "within 10 s", true},
      {"HTTP 403", script(Protocol::kHttp, Answer::kRefuse), 4, nullptr, nullptr, "403", false},
      {"HTTP 407 without credentials", with_user(script(Protocol::kHttp), "bob", "pw"), 4, nullptr,
       nullptr, "407", false},
      {"HTTP 407 for wrong credentials", with_user(script(Protocol::kHttp), "bob", "pw"), 4, "bob",
       "not-pw", "407", false},
      {"HTTP/2.0 200", script(Protocol::kHttp, Answer::kMalformed), 4, nullptr, nullptr, "HTTP/2.0",
       false},
      {"HTTP closed mid-reply", script(Protocol::kHttp, Answer::kCloseMidReply), 4, nullptr,
       nullptr, "closed", false},
      {"HTTP silent", script(Protocol::kHttp, Answer::kSilent), 4, nullptr, nullptr, "no reply",
       true},
      {"unsupported proxy type", script(Protocol::kSocks5), 5, nullptr, nullptr, "type 5", false},
      {"negative proxy type", script(Protocol::kSocks5), -1, nullptr, nullptr, "type -1", false},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    proxy_->set_script(c.script);
    auto result =
        parleto_test::open_through(settings(c.type, c.user, c.password), simulator_->address());
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.failure.find(c.failure_names), std::string::npos) << result.failure;
    if (c.password) {
      EXPECT_EQ(result.failure.find(c.password), std::string::npos);
    }
    if (c.waits_for_the_limit) {
      EXPECT_GE(result.ticks, kReadLimitTicks);
      EXPECT_LT(result.ticks, kReadLimitTicks + kFarBelowTheLimit);
    } else {
      EXPECT_LT(result.ticks, kFarBelowTheLimit) << "a refusal is not waited out";
    }
  }
}

// The bytes the proxy relays right behind its reply belong to the tunnel:
// none of them is taken by the handshake, and no byte of the reply is left.
TEST_F(ProxyTunnel, BytesBehindTheReplyStayInTheTunnel) {
  Script ipv6 = script(Protocol::kSocks5);
  ipv6.ipv6_bound = true;
  Script long_header = script(Protocol::kHttp);
  long_header.http_reply =
      "HTTP/1.1 200 Connection established\r\nX-Padding: " + std::string(300, 'p') + "\r\n\r\n";
  Script lower_case = script(Protocol::kHttp);
  lower_case.http_reply = "http/1.1 200 ok\r\nProxy-Agent: scripted\r\n\r\n";
  const std::pair<Script, int32_t> cases[] = {
      {script(Protocol::kSocks4), 1},
      {script(Protocol::kSocks5), 3},
      {ipv6, 3},
      {script(Protocol::kHttp), 4},
      {long_header, 4},
      {lower_case, 4},
  };
  const std::string behind = "\x1C\x00\x00\x00 first bytes of the service";
  for (auto [s, type] : cases) {
    SCOPED_TRACE(type);
    s.after_reply = behind;
    proxy_->set_script(s);
    auto result = parleto_test::open_through(settings(type), simulator_->address());
    ASSERT_TRUE(result.opened) << result.failure;
    EXPECT_EQ(parleto_test::read_some(result.socket, behind.size(), 1000), behind);
    EXPECT_LT(result.ticks, kFarBelowTheLimit);
  }
}

// A reply in two pieces, each a while after the last, is read whole.
TEST_F(ProxyTunnel, SlowRepliesWithinTheLimitAreTaken) {
  const std::pair<Script, int32_t> cases[] = {
      {script(Protocol::kSocks4), 1},
      {with_user(script(Protocol::kSocks5), "alice", "pw"), 3},
      {script(Protocol::kHttp), 4},
  };
  for (auto [s, type] : cases) {
    SCOPED_TRACE(type);
    s.delay = 20ms;  // 2000 ticks at this clock
    proxy_->set_script(s);
    auto result = parleto_test::open_through(settings(type, "alice", "pw"), simulator_->address());
    EXPECT_TRUE(result.opened) << result.failure;
    EXPECT_GE(result.ticks, 3000u);
  }
}

// An owner whose own time limit passes abandons the link without a
// wake-up: the handshake sees it within one step of its waits.
TEST_F(ProxyTunnel, AbandonmentWithoutAWakeUpIsSeenWithinAStep) {
  proxy_->set_script(script(Protocol::kSocks5, Answer::kSilent));
  parleto::WakeSignal wake;
  std::atomic<bool> abandoned{false};
  std::thread owner([&] {
    std::this_thread::sleep_for(10ms);  // 1000 ticks
    abandoned = true;
  });
  auto result = parleto_test::open_through(settings(3), simulator_->address(), wake, &abandoned);
  owner.join();
  EXPECT_FALSE(result.opened);
  EXPECT_NE(result.failure.find("abandoned"), std::string::npos) << result.failure;
  EXPECT_LT(result.ticks, kFarBelowTheLimit);
}

// Refused settings never reach the proxy as a handshake.
TEST_F(ProxyTunnel, RefusedSettingsFailWithTheirReason) {
  proxy_->set_script(script(Protocol::kSocks5));
  parleto::ProxySettings s = settings(3);
  s.refusal = "the proxy user name is longer than 63 bytes";
  parleto::WakeSignal wake;
  parleto::TcpSocket socket =
      parleto::TcpSocket::connect_to(*s.address, 5000, wake, [] { return false; });
  ASSERT_TRUE(socket.valid());
  std::string failure;
  EXPECT_FALSE(parleto::open_tunnel(
      socket, s, parleto::tunnel_target(s, simulator_->address(), 2036), wake, [] { return false; },
      &failure));
  EXPECT_NE(failure.find("longer than 63"), std::string::npos) << failure;
  EXPECT_EQ(parleto_test::read_some(socket, 1, 50), "");
}

// On the real clock: a SOCKS5 wait may last 30 s, closing the link does not
// wait for it.
class ProxyTunnelRealClock : public ProxyTunnel {
 protected:
  ProxyTunnelRealClock() : ProxyTunnel(1) {}
};

TEST_F(ProxyTunnelRealClock, RaisedWakeEndsTheWaitAtOnceWhenAbandoned) {
  for (Stage stage : {Stage::kMethod, Stage::kAuth, Stage::kConnect}) {
    SCOPED_TRACE(static_cast<int>(stage));
    proxy_->set_script(with_user(script(Protocol::kSocks5, Answer::kSilent, stage), "u", "p"));
    parleto::WakeSignal wake;
    std::atomic<bool> abandoned{false};
    std::thread closer([&] {
      std::this_thread::sleep_for(100ms);
      abandoned = true;
      wake.raise();
    });
    const auto start = std::chrono::steady_clock::now();
    auto result =
        parleto_test::open_through(settings(3, "u", "p"), simulator_->address(), wake, &abandoned);
    const auto spent = std::chrono::steady_clock::now() - start;
    closer.join();
    EXPECT_FALSE(result.opened);
    EXPECT_NE(result.failure.find("abandoned"), std::string::npos) << result.failure;
    EXPECT_LT(spent, 2s);
  }
}

// A wake-up for an owner that has not abandoned the link neither ends the
// handshake nor leaves it spinning.
TEST_F(ProxyTunnelRealClock, StaleWakeDoesNotEndTheHandshake) {
  Script s = script(Protocol::kSocks5);
  s.delay = 100ms;
  proxy_->set_script(s);
  parleto::WakeSignal wake;
  std::atomic<bool> abandoned{false};
  // Raised while the handshake waits for the proxy's first reply.
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    wake.raise();
  });
  const std::clock_t cpu_before = std::clock();
  auto result = parleto_test::open_through(settings(3), simulator_->address(), wake, &abandoned);
  waker.join();
  const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_before) / CLOCKS_PER_SEC;
  EXPECT_TRUE(result.opened) << result.failure;
  EXPECT_GE(result.ticks, 400u);
  EXPECT_LT(cpu_ms, 200.0) << "the waits block in the system";
}

}  // namespace
