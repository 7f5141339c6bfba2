// The exported functions through proxies: Sms_Connect, a send and a silent
// rebuild through each proxy kind, real ones (danted, tinyproxy) and the
// scripted one, against the SMS simulator; settings that change between
// connects; and the trace, which never shows a proxy credential.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "client_state.h"
#include "parleto.h"
#include "platform/clock.h"
#include "proxy_handshake.h"
#include "real_proxy.h"
#include "scripted_proxy.h"
#include "test_addresses.h"

namespace {

using Answer = sms_sim::ScriptedProxy::Answer;
using Protocol = sms_sim::ScriptedProxy::Protocol;
using Program = parleto_test::RealProxy::Program;
using namespace std::chrono_literals;

// The trace is read once per process, at its first line: on for every test
// of this program, so that the one that reads it sees it.
const bool kTraceOn = setenv("PARLETO_DEBUG", "1", 1) == 0;

constexpr int kAddressBase = 62;
constexpr int32_t kAccount = 80562;
// Ten times faster than real: a real proxy, a process of its own that
// hands each client to a child, is given a second (real) for each reply on
// a loaded machine; nothing in a passing test waits for a limit.
constexpr uint32_t kSpeedup = 10;
constexpr uint32_t kTimeoutSeconds = 60;  // 6 s real
constexpr auto kRealLimit = 10s;
constexpr uint16_t kDantedPort = 1080;
constexpr uint16_t kTinyproxyPort = 8888;
const char* const kUnresolvable = "sms service here";

enum class Via { kScripted, kDanted, kTinyproxy };

struct ProxyCase {
  const char* name;
  Via via;
  Protocol protocol;  // of the scripted proxy
  int32_t type;
  const char* user;      // what the client is given
  const char* password;  // (also what a proxy that checks them expects)
  bool proxy_checks_credentials;
  bool unresolvable_target;  // the server named by a name only the proxy knows
};

class ProxyConnect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kTraceOn);
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    sms_sim::LoginBehaviour login;
    login.login_id = 0x00C0FFEE;
    simulator_->set_login(login);
  }
  void TearDown() override {
    Sms_DisConnect();
    Sms_Proxy(0, "", 1080, nullptr, nullptr);
    if (scripted_) {
      scripted_->stop();
      std::string log;
      for (const std::string& line : scripted_->violation_log()) log += "\n  " + line;
      EXPECT_EQ(scripted_->violations(), 0u) << "protocol violations of the client:" << log;
    }
    real_.reset();
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
  }

  // Starts the case's proxy on the simulator's address and gives it to
  // Sms_Proxy. Skips when the real program is not installed.
  void use_proxy(const ProxyCase& c) {
    const std::string address = simulator_->address();
    if (c.via == Via::kScripted) {
      scripted_ = std::make_unique<sms_sim::ScriptedProxy>(address);
      ASSERT_TRUE(scripted_->start());
      sms_sim::ScriptedProxy::Script script;
      script.protocol = c.protocol;
      if (c.proxy_checks_credentials) {
        script.user = c.user;
        script.password = c.password;
      }
      script.names[kUnresolvable] = address;
      scripted_->set_script(script);
      Sms_Proxy(c.type, address.c_str(), scripted_->port(), c.user, c.password);
      return;
    }
    const Program program = c.via == Via::kDanted ? Program::kDanted : Program::kTinyproxy;
    if (parleto_test::RealProxy::installed(program).empty())
      GTEST_SKIP() << (c.via == Via::kDanted ? "danted" : "tinyproxy")
                   << " is not installed (scripts/install-deps installs it)";
    const uint16_t port = c.via == Via::kDanted ? kDantedPort : kTinyproxyPort;
    const std::string config = c.via == Via::kDanted
                                   ? parleto_test::danted_config(address, port)
                                   : parleto_test::tinyproxy_config(
                                         address, port, c.proxy_checks_credentials ? c.user : "",
                                         c.password ? c.password : "");
    real_ = std::make_unique<parleto_test::RealProxy>(program, config, address, port);
    std::string why;
    ASSERT_TRUE(real_->start(why)) << why;
    Sms_Proxy(c.type, address.c_str(), port, c.user, c.password);
  }

  int32_t connect(const std::string& host) {
    return Sms_Connect(host.c_str(), kAccount, "demo", "secret", kTimeoutSeconds, nullptr);
  }

  int32_t send_one() {
    char number[32] = "13800138000";
    int32_t id = 0;
    return Sms_Send(number, "through the proxy", &id);
  }

  // Waits until the receive thread has put a new link in place.
  bool wait_for_rebuild(uint32_t reconnects_before) {
    const auto until = std::chrono::steady_clock::now() + kRealLimit;
    auto& connection = parleto::client().connection;
    while (std::chrono::steady_clock::now() < until) {
      if (connection.reconnect_count() > reconnects_before && connection.link_up()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  platform::ScaledClock clock_{kSpeedup};
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::unique_ptr<sms_sim::ScriptedProxy> scripted_;
  std::unique_ptr<parleto_test::RealProxy> real_;
};

void PrintTo(const ProxyCase& c, std::ostream* out) {
  *out << c.name;
}

class ThroughEachProxy : public ProxyConnect, public ::testing::WithParamInterface<ProxyCase> {};

// danted 1.4.2 takes 0.0.0.1 as a plain address and checks SOCKS5
// passwords against system accounts: SOCKS4a and user/password are the
// scripted proxy's.
const ProxyCase kProxyCases[] = {
    {"DantedSocks4", Via::kDanted, Protocol::kSocks4, 1, nullptr, nullptr, false, false},
    {"DantedSocks5", Via::kDanted, Protocol::kSocks5, 3, nullptr, nullptr, false, false},
    {"DantedSocks5PicksNoAuthentication", Via::kDanted, Protocol::kSocks5, 3, "alice", "wonder",
     false, false},
    {"TinyproxyConnect", Via::kTinyproxy, Protocol::kHttp, 4, nullptr, nullptr, false, false},
    {"TinyproxyConnectBasic", Via::kTinyproxy, Protocol::kHttp, 4, "alice", "wonder", true, false},
    {"ScriptedSocks4", Via::kScripted, Protocol::kSocks4, 2, nullptr, nullptr, false, false},
    {"ScriptedSocks4a", Via::kScripted, Protocol::kSocks4, 1, nullptr, nullptr, false, true},
    {"ScriptedSocks5Password", Via::kScripted, Protocol::kSocks5, 3, "alice", "wonder", true,
     false},
    {"ScriptedSocks5ByName", Via::kScripted, Protocol::kSocks5, 3, nullptr, nullptr, false, true},
    {"ScriptedHttpBasic", Via::kScripted, Protocol::kHttp, 4, "alice", "wonder", true, false},
};

TEST_P(ThroughEachProxy, ConnectSendAndSilentRebuild) {
  const ProxyCase& c = GetParam();
  use_proxy(c);
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string host = c.unresolvable_target ? kUnresolvable : simulator_->address();

  ASSERT_EQ(connect(host), SMS_OK);
  ASSERT_TRUE(simulator_->wait_for_count(parleto::command::kBlockedNumberList, 1, kRealLimit));
  EXPECT_EQ(send_one(), 1);
  const int accepted = simulator_->connections_accepted();
  const uint32_t reconnects = parleto::client().connection.reconnect_count();

  // The service drops the link: the receive thread rebuilds it through the
  // proxy, without a new login, and the next send goes over it.
  simulator_->drop_connections();
  ASSERT_TRUE(wait_for_rebuild(reconnects));
  EXPECT_TRUE(simulator_->wait_for_connections(accepted + 1, kRealLimit));
  EXPECT_EQ(send_one(), 1);
  EXPECT_EQ(simulator_->count(parleto::command::kLogin), 1u);
  EXPECT_EQ(simulator_->submits().size(), 2u);
  if (scripted_) {
    auto handshakes = scripted_->handshakes();
    ASSERT_EQ(handshakes.size(), 2u);
    for (const auto& h : handshakes) {
      EXPECT_TRUE(h.granted);
      EXPECT_EQ(h.target_host, host);
      EXPECT_EQ(h.authenticated, c.proxy_checks_credentials);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ThroughEachProxy, ::testing::ValuesIn(kProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// tinyproxy asks for Basic credentials the client does not have.
TEST_F(ProxyConnect, TinyproxyRefusalFailsTheConnect) {
  ProxyCase c{"", Via::kTinyproxy, Protocol::kHttp, 4, "alice", "wonder", true, false};
  use_proxy(c);
  if (IsSkipped() || HasFatalFailure()) return;
  Sms_Proxy(4, real_->address().c_str(), real_->port(), nullptr, nullptr);
  EXPECT_EQ(connect(simulator_->address()), SMS_CONNECT_FAILED);
  Sms_Proxy(4, real_->address().c_str(), real_->port(), "alice", "not-wonder");
  EXPECT_EQ(connect(simulator_->address()), SMS_CONNECT_FAILED);
  EXPECT_EQ(simulator_->connections_accepted(), 0);
}

TEST_F(ProxyConnect, SettingsApplyAtTheNextConnectOrRebuild) {
  use_proxy({"", Via::kScripted, Protocol::kSocks5, 3, nullptr, nullptr, false, false});
  ASSERT_EQ(connect(simulator_->address()), SMS_OK);
  EXPECT_EQ(scripted_->handshakes().size(), 1u);

  // Changed while connected: the rebuild takes the new kind.
  sms_sim::ScriptedProxy::Script http;
  http.protocol = Protocol::kHttp;
  scripted_->set_script(http);
  Sms_Proxy(4, scripted_->address().c_str(), scripted_->port(), nullptr, nullptr);
  const uint32_t reconnects = parleto::client().connection.reconnect_count();
  simulator_->drop_connections();
  ASSERT_TRUE(wait_for_rebuild(reconnects));
  ASSERT_TRUE(scripted_->wait_for_handshakes(2, kRealLimit));
  EXPECT_EQ(scripted_->handshakes().back().request.front(), 'C');
  EXPECT_EQ(send_one(), 1);

  // Type 0 returns to direct connections; the proxy sees nothing more.
  Sms_DisConnect();
  Sms_Proxy(0, scripted_->address().c_str(), scripted_->port(), nullptr, nullptr);
  const int proxied = scripted_->connections();
  ASSERT_EQ(connect(simulator_->address()), SMS_OK);
  EXPECT_EQ(send_one(), 1);
  EXPECT_EQ(scripted_->connections(), proxied);

  // An unsupported type fails after the TCP connect to the proxy, without
  // a byte to it; a refused setting fails before it.
  Sms_DisConnect();
  const int links = simulator_->connections_accepted();
  Sms_Proxy(7, scripted_->address().c_str(), scripted_->port(), nullptr, nullptr);
  EXPECT_EQ(connect(simulator_->address()), SMS_CONNECT_FAILED);
  EXPECT_TRUE(scripted_->wait_for_connections(proxied + 1, kRealLimit));
  const std::string long_user(64, 'u');
  Sms_Proxy(3, scripted_->address().c_str(), scripted_->port(), long_user.c_str(), "p");
  EXPECT_EQ(connect(simulator_->address()), SMS_CONNECT_FAILED);
  std::this_thread::sleep_for(50ms);  // a connect would have been accepted by now
  EXPECT_EQ(scripted_->connections(), proxied + 1);
  EXPECT_EQ(simulator_->connections_accepted(), links);
  EXPECT_EQ(scripted_->handshakes().size(), 2u);
}

std::string hex_of(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// Every handshake with credentials, granted or refused, and Sms_Proxy
// itself, with the trace on: neither credential shows, as text, in hex or
// in Base64.
TEST_F(ProxyConnect, TraceNeverShowsProxyCredentials) {
  const std::string user = "trace-user-4821", password = "trace-pass-9377";
  use_proxy(
      {"", Via::kScripted, Protocol::kSocks5, 3, user.c_str(), password.c_str(), true, false});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(connect(simulator_->address()), SMS_OK);
  Sms_DisConnect();
  sms_sim::ScriptedProxy::Script http;
  http.protocol = Protocol::kHttp;
  http.user = user;
  http.password = password;
  scripted_->set_script(http);
  Sms_Proxy(4, scripted_->address().c_str(), scripted_->port(), user.c_str(), password.c_str());
  EXPECT_EQ(connect(simulator_->address()), SMS_OK);
  Sms_DisConnect();
  Sms_Proxy(4, scripted_->address().c_str(), scripted_->port(), user.c_str(), "wrong-pass-5519");
  EXPECT_EQ(connect(simulator_->address()), SMS_CONNECT_FAILED);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("proxy"), std::string::npos) << "the trace is on";
  for (const std::string& secret : {user, password, std::string("wrong-pass-5519")}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << " in\n" << trace;
    EXPECT_EQ(trace.find(hex_of(secret)), std::string::npos) << secret << " in\n" << trace;
  }
  for (const std::string& pair : {user + ":" + password, user + ":wrong-pass-5519"})
    EXPECT_EQ(trace.find(parleto::proxy::base64(pair)), std::string::npos) << trace;
  EXPECT_EQ(scripted_->handshakes().size(), 3u);
}

}  // namespace
