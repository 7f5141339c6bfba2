// The exported functions when the link misbehaves under them: a service
// that stops reading while its connection stays open, a link rebuilt while
// a request waits for its reply, replies whose framing cannot be trusted,
// and a proxy that takes the connection but never answers its handshake. Time-outs are measured on
// the library's tick, which a scaled clock runs faster than real time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <utility>

#include "body_layouts.h"
#include "client_state.h"
#include "parleto.h"
#include "platform/clock.h"
#include "stalling_proxy.h"
#include "test_addresses.h"

namespace {

using namespace std::chrono_literals;
using parleto::Bytes;
using sms_sim::LoginBehaviour;
using sms_sim::Outgoing;
namespace command = parleto::command;

constexpr int kAddressBase = 56;
constexpr int32_t kAccount = 80566;
constexpr uint32_t kLoginId = 0x00D00D01;
constexpr auto kRealLimit = 10s;

template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = kRealLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Ticks a call took, and what it returned.
struct Timed {
  int32_t result = 0;
  uint32_t ticks = 0;
};

template <typename Call>
Timed timed(Call call) {
  uint32_t start = platform::tick_ms();
  int32_t result = call();
  return {result, platform::ticks_since(start)};
}

// A batch whose compressed request is far larger than the socket buffers
// between the library and a peer that does not read: texts of random
// letters hardly compress.
std::vector<SmsRecord> incompressible_batch(size_t count) {
  std::mt19937 random(7);
  std::vector<SmsRecord> records(count);
  for (SmsRecord& record : records) {
    std::strcpy(record.number, "13800138000");
    for (size_t i = 0; i < 60; ++i) record.text[i] = static_cast<char>('a' + random() % 26);
  }
  return records;
}

// The service's answer to the available-messages query: A at 76, B at 136.
Bytes available_reply(int32_t a, int32_t b) {
  Bytes body(140, 0);
  parleto::put_u32(&body[76], static_cast<uint32_t>(a));
  parleto::put_u32(&body[136], static_cast<uint32_t>(b));
  return body;
}

template <uint32_t Speedup>
class LinkFaultsAt : public ::testing::Test {
 protected:
  void SetUp() override {
    simulator_ = parleto_test::start_simulator(kAddressBase);
    ASSERT_TRUE(simulator_);
    LoginBehaviour login;
    login.login_id = kLoginId;
    simulator_->set_login(login);
  }
  void TearDown() override {
    Sms_DisConnect();
    proxy_.reset();
    if (simulator_) parleto_test::expect_no_violations(*simulator_);
    simulator_.reset();
  }

  // Logs in to `address` and waits until the requests that follow the
  // login have been answered.
  void log_in(const std::string& address, uint32_t timeout_seconds) {
    ASSERT_EQ(Sms_Connect(address.c_str(), kAccount, "demo", "secret", timeout_seconds, nullptr),
              SMS_OK);
    ASSERT_TRUE(simulator_->wait_for_count(command::kBlockedNumberList, 1, kRealLimit));
    ASSERT_GE(Sms_KYSms(), 0);
  }

  // Logs in through a relay that is then told to stop reading.
  void log_in_through_stalled_relay(uint32_t timeout_seconds) {
    proxy_ = std::make_unique<parleto_test::StallingProxy>(
        parleto_test::unused_address(kAddressBase), simulator_->address());
    ASSERT_TRUE(proxy_->listening());
    log_in(proxy_->address(), timeout_seconds);
    proxy_->stall();
  }

  platform::ScaledClock clock_{Speedup};
  platform::ScopedClock use_clock_{clock_};
  std::unique_ptr<sms_sim::Simulator> simulator_;
  std::unique_ptr<parleto_test::StallingProxy> proxy_;
};

// Slow enough that a 10 s send loop is seen apart from a 2 s time-out on a
// loaded machine, fast enough to keep the faulty case short.
using StalledPeer = LinkFaultsAt<5>;
using LinkFaults = LinkFaultsAt<100>;

TEST_F(StalledPeer, NoCallWaitsPastItsTimeOutBehindABlockedSend) {
  constexpr uint32_t kTimeoutSeconds = 2;
  // Beyond the time-out: scheduling on a loaded machine, far below the
  // 10 s a send loop may last.
  constexpr uint32_t kSlackTicks = 3000;
  log_in_through_stalled_relay(kTimeoutSeconds);

  std::vector<SmsRecord> records = incompressible_batch(5000);
  auto batch = std::async(std::launch::async, [&] {
    int32_t result = Sms_SendEx(records.data(), 5000, 1);
    return std::make_pair(result, platform::tick_ms());
  });
  ASSERT_TRUE(eventually([&] { return proxy_->unread() > 0; })) << "the batch never left";
  // From here: making the 5000 items before is not part of the request.
  const uint32_t sending = platform::tick_ms();
  std::vector<std::future<Timed>> cancels;
  for (int i = 0; i < 3; ++i)
    cancels.push_back(std::async(std::launch::async,
                                 [i] { return timed([i] { return Sms_CancelSms(1001 + i); }); }));

  auto [sent, ended] = batch.get();
  EXPECT_EQ(sent, SMS_TIMEOUT);
  EXPECT_LE(ended - sending, kTimeoutSeconds * 1000 + kSlackTicks);
  for (auto& cancel : cancels) {
    Timed cancelled = cancel.get();
    // Given up, or sent on the link rebuilt after the batch gave up (and
    // answered: the service never gave out that id).
    EXPECT_TRUE(cancelled.result == SMS_TIMEOUT || cancelled.result == -5) << cancelled.result;
    EXPECT_LE(cancelled.ticks, kTimeoutSeconds * 1000 + kSlackTicks);
  }
}

TEST_F(StalledPeer, DisconnectAbortsASendInFlight) {
  constexpr uint32_t kTimeoutSeconds = 600;
  log_in_through_stalled_relay(kTimeoutSeconds);

  std::vector<SmsRecord> records = incompressible_batch(5000);
  auto batch = std::async(std::launch::async, [&] { return Sms_SendEx(records.data(), 5000, 1); });
  ASSERT_TRUE(eventually([&] { return proxy_->unread() > 0; })) << "the batch never left";
  const uint32_t sending = platform::tick_ms();
  std::this_thread::sleep_for(20ms);  // well into the send loop

  Timed closed = timed([] { return Sms_DisConnect(); });
  EXPECT_LE(closed.ticks, 2000u) << "Sms_DisConnect waited for the send loop";
  ASSERT_EQ(batch.wait_for(kRealLimit), std::future_status::ready);
  EXPECT_EQ(batch.get(), SMS_TIMEOUT);
  // Ended by the close, not by the 10 s send loop or the time-out.
  EXPECT_LT(platform::ticks_since(sending), 8000u);
}

TEST_F(StalledPeer, SendThatGaveUpPartwayClosesTheLinkAndItIsRebuilt) {
  constexpr uint32_t kTimeoutSeconds = 2;
  log_in_through_stalled_relay(kTimeoutSeconds);

  std::vector<SmsRecord> records = incompressible_batch(5000);
  EXPECT_EQ(Sms_SendEx(records.data(), 5000, 1), SMS_TIMEOUT);
  uint32_t gave_up = platform::tick_ms();
  // The half-sent request is not left on the link: the library closes it
  // and connects again, long before the 40 s silent-link rule would.
  ASSERT_TRUE(eventually([&] { return proxy_->accepted() == 2; }, 8s));
  EXPECT_LT(platform::ticks_since(gave_up), 20000u);
  ASSERT_TRUE(eventually([] { return parleto::client().connection.link_up(); }));
  // The new link serves requests under the login of the first.
  EXPECT_EQ(Sms_KYSms(), 100);
  EXPECT_EQ(simulator_->count(command::kLogin), 1u);
  EXPECT_EQ(parleto::client().logged_in.load(), 1u);
}

TEST_F(LinkFaults, RequestLostInARebuildEndsAndNeverTakesAnotherCallsReply) {
  enum class Call { kSend, kStatus, kAvailable };
  struct Case {
    const char* name;
    Call call;
    uint8_t code;
    int32_t answered;  // what the second call gets
  };
  const Case cases[] = {
      {"Sms_Send", Call::kSend, command::kSubmit, 1},
      {"Sms_Status", Call::kStatus, command::kStatusQuery, 7},
      {"Sms_KYSms", Call::kAvailable, command::kAvailableMessages, 100},
  };
  constexpr uint32_t kTimeoutSeconds = 3000;  // 30 s real: only a rebuild ends the wait
  simulator_->set_message_status([](uint32_t) { return sms_sim::StatusReply{1, 7}; });
  log_in(simulator_->address(), kTimeoutSeconds);

  auto call = [](Call which, int32_t* first_id) {
    char number[] = "13800138000";
    switch (which) {
      case Call::kSend:
        return Sms_Send(number, "mine", first_id);
      case Call::kStatus:
        return Sms_Status(1001);
      case Call::kAvailable:
        return Sms_KYSms();
    }
    return 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_->mute(c.code);
    const size_t asked = simulator_->count(c.code);
    const int links = simulator_->connections_accepted();
    int32_t lost_id = -7;
    auto lost = std::async(std::launch::async,
                           [&] { return timed([&] { return call(c.call, &lost_id); }); });
    ASSERT_TRUE(simulator_->wait_for_count(c.code, asked + 1, kRealLimit));
    // The service never answers that request; the link is rebuilt.
    simulator_->drop_connections();
    ASSERT_TRUE(simulator_->wait_for_connections(links + 1, kRealLimit));
    ASSERT_TRUE(eventually([] { return parleto::client().connection.link_up(); }));
    simulator_->mute(c.code, false);

    int32_t other_id = -7;
    EXPECT_EQ(call(c.call, &other_id), c.answered);
    Timed first = lost.get();
    EXPECT_EQ(first.result, SMS_TIMEOUT) << "the first call took the second call's reply";
    EXPECT_LT(first.ticks, kTimeoutSeconds * 1000u);
    if (c.call == Call::kSend) {
      EXPECT_EQ(lost_id, 0);
      EXPECT_GT(other_id, 0);
    }
  }
  EXPECT_EQ(simulator_->count(command::kLogin), 1u);
}

TEST_F(LinkFaults, ReplyThatBreaksTheFramingRebuildsTheLink) {
  struct Case {
    const char* name;
    std::function<Bytes()> reply;  // what the service sends instead of its answer
  };
  const Bytes answer = sms_sim::Simulator::encode(
      Outgoing(command::kAvailableMessages, available_reply(100, -100)), kLoginId);
  const Case cases[] = {
      {"compressed length 5 longer than the stream, then the real reply",
       [&] {
         Bytes bytes = answer;
         parleto::put_u32(&bytes[20], parleto::get_u32(&bytes[20]) + 5);
         bytes.insert(bytes.end(), answer.begin(), answer.end());
         return bytes;
       }},
      {"compressed flag 2",
       [&] {
         Bytes bytes = answer;
         bytes[1] = 2;
         return bytes;
       }},
      {"command the service never sends",
       [&] {
         Bytes bytes = sms_sim::Simulator::encode(Outgoing(77, Bytes{1, 2, 3, 4}, false), kLoginId);
         bytes.insert(bytes.end(), answer.begin(), answer.end());
         return bytes;
       }},
  };
  constexpr uint32_t kTimeoutSeconds = 50;  // half a second real
  log_in(simulator_->address(), kTimeoutSeconds);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto asked = std::make_shared<std::atomic<int>>(0);
    const Bytes broken = c.reply();
    simulator_->set_responder(
        command::kAvailableMessages, [asked, broken](const sms_sim::Received&) {
          if ((*asked)++ == 0) return std::vector<Outgoing>{Outgoing::bytes(broken)};
          return std::vector<Outgoing>{
              Outgoing(command::kAvailableMessages, available_reply(100, -100))};
        });
    const int links = simulator_->connections_accepted();
    EXPECT_EQ(Sms_KYSms(), SMS_TIMEOUT);
    // Rebuilt, with the login id kept and no new login; the next query is
    // read in step.
    ASSERT_TRUE(simulator_->wait_for_connections(links + 1, kRealLimit));
    ASSERT_TRUE(eventually([] { return parleto::client().connection.link_up(); }));
    EXPECT_EQ(Sms_KYSms(), 100);
    EXPECT_EQ(Sms_KYSms(), 100);
    auto all = simulator_->received();
    EXPECT_EQ(all.back().connection, links + 1);
    EXPECT_EQ(all.back().header.login_id, kLoginId);
  }
  EXPECT_EQ(simulator_->count(command::kLogin), 1u);
}

// A proxy that takes TCP connections (the kernel completes them from its
// backlog) and never answers: the handshake waits for a reply that never
// comes.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
      port_ = ntohs(local.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  // A connection waits in the backlog.
  bool connection_came() const {
    pollfd readable{fd_, POLLIN, 0};
    return ::poll(&readable, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class ProxyFaults : public LinkFaults {
 protected:
  void TearDown() override {
    Sms_Proxy(0, "", 1080, nullptr, nullptr);
    LinkFaults::TearDown();
  }
};

TEST_F(ProxyFaults, HandshakeIsPartOfTheConnectAndEndsWithIt) {
  const std::string address = parleto_test::unused_address(kAddressBase);
  SilentListener proxy(address);
  ASSERT_NE(proxy.port(), 0);
  for (int32_t type : {1, 3, 4}) {
    SCOPED_TRACE(type);
    Sms_Proxy(type, address.c_str(), proxy.port(), nullptr, nullptr);
    // Each proxy reply may take 10 s; the connect's time-out ends it first.
    constexpr uint32_t kTimeoutSeconds = 2;
    Timed connect = timed([&] {
      return Sms_Connect(simulator_->address().c_str(), kAccount, "demo", "secret", kTimeoutSeconds,
                         nullptr);
    });
    EXPECT_EQ(connect.result, SMS_CONNECT_FAILED);
    EXPECT_GE(connect.ticks, kTimeoutSeconds * 1000);
    EXPECT_LT(connect.ticks, kTimeoutSeconds * 1000 + 1500);

    // Sms_DisConnect from another thread ends a handshake at once.
    auto waiting = std::async(std::launch::async, [&] {
      return Sms_Connect(simulator_->address().c_str(), kAccount, "demo", "secret", 3000, nullptr);
    });
    std::this_thread::sleep_for(30ms);
    const auto start = std::chrono::steady_clock::now();
    Sms_DisConnect();
    ASSERT_EQ(waiting.wait_for(1s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(waiting.get(), SMS_CONNECT_FAILED);
  }
  EXPECT_EQ(simulator_->connections_accepted(), 0) << "nothing went to the service directly";
}

TEST_F(ProxyFaults, ServerNameIsLeftToTheProxyAndAnUnresolvedProxyFailsAtOnce) {
  // A proxy whose name does not resolve: every connect through it fails
  // before any TCP connect.
  Sms_Proxy(3, "no such proxy", 1080, nullptr, nullptr);
  Timed connect = timed([&] {
    return Sms_Connect(simulator_->address().c_str(), kAccount, "demo", "secret", 3000, nullptr);
  });
  EXPECT_EQ(connect.result, SMS_CONNECT_FAILED);
  EXPECT_LT(connect.ticks, 1000u);
  // Through a proxy the service's name is not looked up here: one that
  // does not resolve still reaches the proxy (which then refuses it).
  const std::string address = parleto_test::unused_address(kAddressBase);
  SilentListener proxy(address);
  Sms_Proxy(3, address.c_str(), proxy.port(), nullptr, nullptr);
  EXPECT_EQ(Sms_Connect("no such service", kAccount, "demo", "secret", 1, nullptr),
            SMS_CONNECT_FAILED);
  EXPECT_TRUE(proxy.connection_came());
}

}  // namespace
