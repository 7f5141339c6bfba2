// The connection object with a message handler of the test's own: what a
// host callback running on the receive thread may do to the connection.
#include "connection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "body_layouts.h"
#include "platform/clock.h"
#include "reply_signal.h"
#include "test_addresses.h"
#include "test_threads.h"

namespace {

using namespace std::chrono_literals;
namespace command = parleto::command;

constexpr int kAddressBase = 53;

template <typename Ready>
bool eventually(Ready ready, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ConnectionReceiveThread, CloseFromTheHandlerLeavesNoSecondThreadOnTheSocket) {
  platform::ScaledClock clock(100);
  platform::ScopedClock use_clock(clock);
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  auto remote = parleto::resolve_remote(simulator->address(), sms_sim::kServicePort);
  ASSERT_TRUE(remote);
  const int baseline = parleto_test::thread_count();
  {
    parleto::Connection connection;
    std::atomic<int> closed_in_handler{0};
    auto open = [&] {
      parleto::Connection::OpenRequest request;
      request.remote = *remote;
      request.session = connection.begin_session();
      request.connect_limit_ms = 100000;
      request.prepare = [&] {
        connection.register_handler([&](const parleto::ReceivedMessage&) {
          connection.close();
          ++closed_in_handler;
          // A host callback that takes its time after closing: the thread
          // is still alive when the host opens again.
          std::this_thread::sleep_for(200ms);
        });
      };
      return connection.open(request);
    };

    ASSERT_TRUE(open());
    ASSERT_TRUE(simulator->wait_for_connections(1, 10s));  // pushes go to the newest
    simulator->push({command::kKeepAlive, parleto::encode_keep_alive(1)});
    ASSERT_TRUE(eventually([&] { return closed_in_handler.load() == 1; }));
    EXPECT_FALSE(connection.connected());
    ASSERT_TRUE(open());
    // Once the first handler has returned, only the new receive thread is
    // left, and the closed connection was not rebuilt behind the host.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(parleto_test::thread_count(), baseline + 1);
    EXPECT_EQ(simulator->connections_accepted(), 2);
    EXPECT_TRUE(connection.connected());

    // The new thread serves the new link.
    ASSERT_TRUE(simulator->wait_for_connections(2, 10s));
    simulator->push({command::kKeepAlive, parleto::encode_keep_alive(2)});
    EXPECT_TRUE(eventually([&] { return closed_in_handler.load() == 2; }));
  }
  // Destroying the connection joined the thread that closed from its handler.
  EXPECT_EQ(parleto_test::thread_count(), baseline);
}

// A clock that moves only when the test says so; every wait in the OS lasts
// `real_wait` milliseconds unless woken.
class ManualClock final : public platform::Clock {
 public:
  explicit ManualClock(uint32_t start_tick, int real_wait = 10000)
      : tick(start_tick), real_wait_(real_wait) {}
  uint32_t tick_ms() override { return tick.load(); }
  void sleep_ms(uint32_t) override {}
  int real_wait_ms(uint32_t) override { return real_wait_; }
  std::atomic<uint32_t> tick;

 private:
  int real_wait_;
};

TEST(ConnectionReceiveThread, SendAtTickZeroIsNotTakenForAnAgesOldOne) {
  // A send at tick 0 is recorded as tick 1; read as "2^32 - 1 ticks ago",
  // the silent-link rule would at once rebuild the link the reply is about
  // to come on.
  ManualClock clock(0, 5);
  platform::ScopedClock use_clock(clock);
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  simulator->mute(command::kKeepAlive);
  auto remote = parleto::resolve_remote(simulator->address(), sms_sim::kServicePort);
  ASSERT_TRUE(remote);
  parleto::Connection connection;
  parleto::Connection::OpenRequest request;
  request.remote = *remote;
  request.session = connection.begin_session();
  request.connect_limit_ms = 100000;
  ASSERT_TRUE(connection.open(request));
  ASSERT_GT(connection.send_message(command::kKeepAlive, connection.login_id(),
                                    parleto::encode_keep_alive(0), true),
            0);
  std::this_thread::sleep_for(200ms);  // forty passes of the receive thread
  EXPECT_EQ(connection.reconnect_count(), 0u);
  EXPECT_EQ(simulator->connections_accepted(), 1);
}

TEST(ConnectionLifetime, DestroyingTheConnectionLeavesTheFlagsItWasGivenAlone) {
  // At unload the library's state is destroyed member by member; what the
  // connection was given to clear may already be gone when its destructor
  // runs, so the destructor must not touch it.
  platform::ScaledClock clock(100);
  platform::ScopedClock use_clock(clock);
  auto simulator = parleto_test::start_simulator(kAddressBase);
  ASSERT_TRUE(simulator);
  auto remote = parleto::resolve_remote(simulator->address(), sms_sim::kServicePort);
  ASSERT_TRUE(remote);
  std::atomic<uint32_t> busy{0};
  parleto::ReplySignal released;
  {
    parleto::Connection connection;
    parleto::Connection::OpenRequest request;
    request.remote = *remote;
    request.session = connection.begin_session();
    request.connect_limit_ms = 100000;
    request.prepare = [&] { connection.set_busy_flag(&busy, &released); };
    ASSERT_TRUE(connection.open(request));
    busy.store(7);  // a request outstanding
  }
  EXPECT_EQ(busy.load(), 7u);
}

uint32_t segments_sent(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length), 0);
  return info.tcpi_segs_out;
}

// A socket listening on a free loopback port, and its address.
void listen_on_loopback(int& listener, sockaddr_in& address) {
  listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
}

// The socket sends small messages at once (no waiting for the peer's
// acknowledgement), yet a header sent with "more follows" still leaves in
// one segment with its body, however many messages go unanswered.
TEST(TcpSocketSends, HeaderAndBodyLeaveAsOneSegment) {
  int listener = -1;
  sockaddr_in address{};
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener, address));
  parleto::WakeSignal wake;
  parleto::TcpSocket socket = parleto::TcpSocket::connect_to(
      {address.sin_addr.s_addr, ntohs(address.sin_port)}, 5000, wake, [] { return false; });
  ASSERT_TRUE(socket.valid());
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  const std::vector<uint8_t> header(parleto::kHeaderSize, 0x11), body(40, 0x22);
  constexpr int kMessages = 5;
  const uint32_t before = segments_sent(socket.fd());
  for (int i = 0; i < kMessages; ++i) {
    size_t sent = 0;
    ASSERT_EQ(socket.send_some(header.data(), header.size(), sent, true),
              parleto::TcpSocket::SendStatus::kSent);
    ASSERT_EQ(sent, header.size());
    ASSERT_EQ(socket.send_some(body.data(), body.size(), sent, false),
              parleto::TcpSocket::SendStatus::kSent);
    ASSERT_EQ(sent, body.size());
  }
  size_t received = 0;
  std::vector<uint8_t> buffer(4096);
  while (received < kMessages * (header.size() + body.size())) {
    ssize_t count = ::recv(peer, buffer.data(), buffer.size(), 0);
    ASSERT_GT(count, 0);
    received += static_cast<size_t>(count);
  }
  EXPECT_EQ(segments_sent(socket.fd()) - before, uint32_t{kMessages});
  ::close(peer);
  ::close(listener);
}

// A clock on which a whole second passes between any two readings: the
// thread that reads it is as late as a thread held off the processor on a
// loaded machine.
class LeapingClock final : public platform::Clock {
 public:
  uint32_t tick_ms() override { return tick_ += 1000; }
  void sleep_ms(uint32_t) override {}
  int real_wait_ms(uint32_t) override { return 50; }

 private:
  uint32_t tick_ = 0;
};

// A connect that has completed is taken, however late its waiter looks.
TEST(TcpSocketConnect, ACompletedConnectCountsEvenPastItsLimit) {
  int listener = -1;
  sockaddr_in address{};
  ASSERT_NO_FATAL_FAILURE(listen_on_loopback(listener, address));
  parleto::TcpSocket socket;
  {
    LeapingClock clock;
    platform::ScopedClock use_clock(clock);
    parleto::WakeSignal wake;
    socket = parleto::TcpSocket::connect_to({address.sin_addr.s_addr, ntohs(address.sin_port)}, 100,
                                            wake, [] { return false; });
  }
  EXPECT_TRUE(socket.valid());
  ::close(listener);
}

TEST(ReplySignalWait, TimeOutZeroStillWaitsOneWholeStep) {
  struct Case {
    const char* name;
    uint32_t reply_at_ms;  // after the start of the wait; 0: no reply
    bool expected;
  };
  const Case cases[] = {
      {"reply 30 ms in, after another message 1 ms in", 30, true},
      {"no reply: over after 50 ms", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(1000);
    platform::ScopedClock use_clock(clock);
    parleto::ReplySignal signal;
    std::atomic<int> checks{0};
    std::atomic<bool> replied{false};
    std::thread service([&] {
      auto after_checks = [&](int count) {
        while (checks.load() < count) std::this_thread::sleep_for(1ms);
      };
      after_checks(1);  // the waiter checked once and waits
      clock.tick = 1001;
      signal.announce();  // something else arrived
      after_checks(2);
      if (c.reply_at_ms != 0) {
        clock.tick = 1000 + c.reply_at_ms;
        replied = true;
      } else {
        clock.tick = 1051;
      }
      signal.announce();
    });
    bool answered = signal.wait_for(
        [&] {
          ++checks;
          return replied.load();
        },
        0);
    service.join();
    EXPECT_EQ(answered, c.expected);
  }
}

}  // namespace
