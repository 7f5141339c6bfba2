#include "stalling_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sms_simulator.h"

namespace parleto_test {
namespace {

sockaddr_in service_address(const std::string& address) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(sms_sim::kServicePort);
  inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  return addr;
}

// Small buffers on the relay's side, so that a library whose peer stops
// reading blocks after a few tens of KiB instead of megabytes.
constexpr int kRelayBuffer = 4096;

}  // namespace

StallingProxy::StallingProxy(const std::string& address, const std::string& upstream_address)
    : address_(address), upstream_(upstream_address) {
  sockaddr_in addr = service_address(address_);
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int size = kRelayBuffer;
  ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  listening_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(listener_, SOMAXCONN) == 0;
  if (listening_) thread_ = std::thread([this] { serve(); });
}

StallingProxy::~StallingProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (Pair& pair : pairs_) close_pair(pair);
  ::close(listener_);
}

void StallingProxy::stall() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Pair& pair : pairs_) pair.stalled = true;
}

size_t StallingProxy::unread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t total = 0;
  for (const Pair& pair : pairs_) {
    int count = 0;
    if (pair.stalled && pair.client >= 0 && ::ioctl(pair.client, FIONREAD, &count) == 0)
      total += static_cast<size_t>(count);
  }
  return total;
}

void StallingProxy::close_pair(Pair& pair) {
  if (pair.client >= 0) ::close(pair.client);
  if (pair.upstream >= 0) ::close(pair.upstream);
  pair.client = pair.upstream = -1;
}

void StallingProxy::accept_client() {
  int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  ++accepted_;
  int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = service_address(upstream_);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(upstream);
    ::close(client);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  pairs_.push_back({client, upstream, false});
}

// False when either side has gone.
bool StallingProxy::relay(int from, int to) {
  char buffer[65536];
  ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
  if (count <= 0) return false;
  for (ssize_t sent = 0; sent < count;) {
    ssize_t rc = ::send(to, buffer + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL);
    if (rc <= 0) return false;
    sent += rc;
  }
  return true;
}

void StallingProxy::serve() {
  while (!stop_) {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    std::vector<Pair> pairs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pairs = pairs_;
    }
    for (const Pair& pair : pairs) {
      // A stalled client is not read; only its going away is watched.
      fds.push_back({pair.client, static_cast<short>(pair.stalled ? POLLRDHUP : POLLIN), 0});
      fds.push_back({pair.upstream, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
    if (fds[0].revents & POLLIN) accept_client();
    std::vector<int> gone;
    for (size_t i = 0; i < pairs.size(); ++i) {
      const Pair& pair = pairs[i];
      short client_events = fds[1 + 2 * i].revents;
      short upstream_events = fds[2 + 2 * i].revents;
      bool alive = true;
      if (pair.stalled && (client_events & (POLLRDHUP | POLLHUP | POLLERR))) alive = false;
      if (alive && !pair.stalled && client_events) alive = relay(pair.client, pair.upstream);
      if (alive && upstream_events) alive = relay(pair.upstream, pair.client);
      if (!alive) gone.push_back(pair.client);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int client : gone) {
      for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
        if (it->client != client) continue;
        close_pair(*it);
        pairs_.erase(it);
        break;
      }
    }
  }
}

}  // namespace parleto_test
