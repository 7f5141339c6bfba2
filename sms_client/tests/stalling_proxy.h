// A loopback relay between the library and the simulator that can stop
// reading what the library sends, as a service does that hangs while its
// connection stays open: the library's socket buffers fill and its sends
// block. Replies from the simulator still reach the library.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parleto_test {

class StallingProxy {
 public:
  // Listens on `address`:2036 and relays every connection to
  // `upstream_address`:2036.
  StallingProxy(const std::string& address, const std::string& upstream_address);
  ~StallingProxy();
  StallingProxy(const StallingProxy&) = delete;
  StallingProxy& operator=(const StallingProxy&) = delete;

  bool listening() const { return listening_; }
  const std::string& address() const { return address_; }

  // Stops reading from every connection relayed now; later ones are relayed.
  void stall();
  // Connections the library opened so far.
  int accepted() const { return accepted_.load(); }
  // Bytes the library sent on stalled connections that wait unread.
  size_t unread() const;

 private:
  struct Pair {
    int client = -1;
    int upstream = -1;
    bool stalled = false;
  };
  void serve();
  void accept_client();
  static bool relay(int from, int to);
  void close_pair(Pair& pair);

  std::string address_;
  std::string upstream_;
  int listener_ = -1;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  mutable std::mutex mutex_;
  std::vector<Pair> pairs_;
  std::thread thread_;
};

}  // namespace parleto_test
