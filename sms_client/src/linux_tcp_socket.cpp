#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "tcp_socket.h"

namespace parleto {
namespace {

int retry_on_eintr_poll(pollfd* fds, nfds_t count, int real_ms) {
  int rc;
  do {
    rc = ::poll(fds, count, real_ms);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

// The system's text of an error number (strerror is not thread-safe).
std::string error_text(int error) {
  char buffer[128];
  // The GNU strerror_r returns its text, which need not be in the buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

void set_failure(std::string* failure, std::string text) {
  if (failure) *failure = std::move(text);
}

// Waits for a connect started on a non-blocking socket. The deadline is
// re-computed after every wake-up, so interrupting signals do not stretch it.
// Returns 0 when connected, else the error: the socket's own, ETIMEDOUT past
// the limit, ECANCELED when abandoned.
int finish_connect(int fd, uint32_t limit_ms, WakeSignal& wake,
                   const std::function<bool()>& abandoned) {
  platform::Deadline limit(limit_ms);
  for (;;) {
    if (abandoned()) return ECANCELED;
    // Past the limit the socket is still looked at once without waiting: a
    // connect that completed while this thread was held off the processor
    // counts.
    const bool last_look = limit.expired();
    int real_ms =
        last_look ? 0 : platform::clock().real_wait_ms(std::max<uint32_t>(limit.remaining_ms(), 1));
    switch (wake.wait_writable_or_woken(fd, real_ms)) {
      case WakeSignal::WriteWait::kReady: {
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        return error;
      }
      case WakeSignal::WriteWait::kWoken:
        // Raised for an owner that is not abandoned (a stale wake-up): the
        // flag is taken down and checked again, so no later raise is lost.
        wake.clear();
        break;
      case WakeSignal::WriteWait::kTimedOut:
        break;
    }
    if (last_look) return ETIMEDOUT;
  }
}

}  // namespace

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = kInvalid;
  }
  return *this;
}

std::optional<RemoteAddress> resolve_remote(const std::string& host, uint16_t port,
                                            std::string* failure) {
  RemoteAddress remote;
  remote.port = port;
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) {
    remote.ipv4 = address.s_addr;
    return remote;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    if (rc == EAI_SYSTEM)
      set_failure(failure, error_text(errno));
    else
      set_failure(failure, rc != 0 ? gai_strerror(rc) : "no IPv4 address");
    if (found) freeaddrinfo(found);
    return std::nullopt;
  }
  remote.ipv4 = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return remote;
}

std::string describe(const RemoteAddress& remote) {
  char dotted[INET_ADDRSTRLEN] = "?";
  in_addr address{};
  address.s_addr = remote.ipv4;
  inet_ntop(AF_INET, &address, dotted, sizeof dotted);
  return std::string(dotted) + ":" + std::to_string(remote.port);
}

TcpSocket TcpSocket::connect_to(const RemoteAddress& remote, uint32_t limit_ms, WakeSignal& wake,
                                const std::function<bool()>& abandoned, std::string* failure) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    set_failure(failure, "no socket: " + error_text(errno));
    return TcpSocket();
  }
  TcpSocket socket(fd);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    set_failure(failure, "no local address: " + error_text(errno));
    return TcpSocket();
  }

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(remote.port);
  address.sin_addr.s_addr = remote.ipv4;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINTR leaves the connect going on in the background just as
    // EINPROGRESS does; calling connect again would only report it busy.
    int error = errno;
    if (error == EINPROGRESS || error == EINTR)
      error = finish_connect(fd, limit_ms, wake, abandoned);
    if (error != 0) {
      if (error == ETIMEDOUT)
        set_failure(failure,
                    error_text(error) + " (no answer within " + std::to_string(limit_ms) + " ms)");
      else if (error == ECANCELED)
        set_failure(failure, "abandoned: the connection was closed or replaced meanwhile");
      else
        set_failure(failure, error_text(error));
      return TcpSocket();
    }
  }
  int size = kBufferSize;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  // A request sent while an earlier one is still unanswered would otherwise
  // wait for the service's delayed acknowledgement (about 40 ms). Header and
  // body still leave together: the header is sent with MSG_MORE.
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return socket;
}

void TcpSocket::close() {
  if (fd_ != kInvalid) ::close(fd_);
  fd_ = kInvalid;
}

void TcpSocket::shut_down() const {
  if (fd_ != kInvalid) ::shutdown(fd_, SHUT_RDWR);
}

TcpSocket::LinkState TcpSocket::check_link() const {
  if (fd_ == kInvalid) return LinkState::kLost;
  pollfd pfd{fd_, POLLIN, 0};
  if (retry_on_eintr_poll(&pfd, 1, 0) <= 0) return LinkState::kAlive;
  uint8_t byte;
  ssize_t rc = ::recv(fd_, &byte, 1, MSG_PEEK);
  if (rc == 0) return LinkState::kLost;
  // Besides an orderly close, any error other than "try again" ends the
  // link (resets and aborts, and also errors such as an unreachable host
  // that would otherwise leave the socket readable for ever and the
  // receive thread spinning on it).
  if (rc < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return LinkState::kLost;
  return LinkState::kAlive;
}

size_t TcpSocket::pending() const {
  int count = 0;
  if (fd_ == kInvalid || ::ioctl(fd_, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<size_t>(count);
}

size_t TcpSocket::receive(uint8_t* data, size_t count) const {
  ssize_t rc = ::recv(fd_, data, count, 0);
  return rc > 0 ? static_cast<size_t>(rc) : 0;
}

TcpSocket::SendStatus TcpSocket::send_some(const uint8_t* data, size_t count, size_t& sent,
                                           bool more_follows) const {
  sent = 0;
  if (fd_ == kInvalid) return SendStatus::kFailed;
  ssize_t rc = ::send(fd_, data, count, MSG_NOSIGNAL | (more_follows ? MSG_MORE : 0));
  if (rc < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? SendStatus::kWouldBlock
                                                                     : SendStatus::kFailed;
  }
  sent = static_cast<size_t>(rc);
  return sent == 0 ? SendStatus::kWouldBlock : SendStatus::kSent;
}

void TcpSocket::wait_writable(int real_ms) const {
  pollfd pfd{fd_, POLLOUT, 0};
  retry_on_eintr_poll(&pfd, 1, real_ms);
}

WakeSignal::WakeSignal() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
WakeSignal::~WakeSignal() {
  if (event_fd_ >= 0) ::close(event_fd_);
}

void WakeSignal::raise() {
  uint64_t one = 1;
  if (::write(event_fd_, &one, sizeof one) < 0) {
    // The counter is already non-zero; the waiter wakes anyway.
  }
}

void WakeSignal::clear() {
  uint64_t value;
  while (::read(event_fd_, &value, sizeof value) > 0) {
  }
}

bool WakeSignal::wait_readable_or_woken(int socket_fd, int real_ms) {
  pollfd fds[2] = {{event_fd_, POLLIN, 0}, {socket_fd, POLLIN, 0}};
  nfds_t count = socket_fd >= 0 ? 2 : 1;
  if (::poll(fds, count, real_ms) <= 0) return false;
  return count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

WakeSignal::WriteWait WakeSignal::wait_writable_or_woken(int socket_fd, int real_ms) const {
  pollfd fds[2] = {{event_fd_, POLLIN, 0}, {socket_fd, POLLOUT, 0}};
  if (::poll(fds, 2, real_ms) <= 0) return WriteWait::kTimedOut;
  if ((fds[0].revents & POLLIN) != 0) return WriteWait::kWoken;
  if ((fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) return WriteWait::kReady;
  return WriteWait::kTimedOut;
}

}  // namespace parleto
