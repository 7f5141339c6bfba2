// The connection object with a message handler of the test's own: what a
// host callback running on the receive thread may do to the connection.
#include "connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "body_layouts.h"
#include "platform/clock.h"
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

}  // namespace
