// The TCP operations the connection needs, behind a small interface so a
// second operating-system backend can sit beside linux_tcp_socket.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace parleto {

class WakeSignal;

// Where a connection goes: an IPv4 address (network byte order) and a port.
struct RemoteAddress {
  uint32_t ipv4 = 0;
  uint16_t port = 0;
};

// A dotted IPv4 address is taken as it is; any other text is looked up with
// the system resolver and its first IPv4 address is taken. The lookup
// blocks for as long as the resolver takes and cannot be interrupted, which
// is why a connection resolves once, when it is opened, and never while
// rebuilding a lost link. On failure `failure` (may be null) receives the
// resolver's reason, for the trace.
std::optional<RemoteAddress> resolve_remote(const std::string& host, uint16_t port,
                                            std::string* failure = nullptr);

// The address as dotted text and port, "192.0.2.1:2036".
std::string describe(const RemoteAddress& remote);

class TcpSocket {
 public:
  static constexpr int kInvalid = -1;
  // Send and receive buffer size set on every connection.
  static constexpr int kBufferSize = 16384;

  TcpSocket() = default;
  ~TcpSocket() { close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = kInvalid; }
  TcpSocket& operator=(TcpSocket&& other) noexcept;

  // Binds a new socket to any local address and port, connects it to
  // `remote` and makes it non-blocking with 16 KiB buffers. The connect
  // waits at most `limit_ms` ticks (a host that no longer answers would
  // otherwise hold the caller for the system's whole SYN retry time) and
  // ends early, without a socket, when `wake` is raised and `abandoned()`
  // then holds. Signals that interrupt the wait neither end nor lengthen it.
  // Without a socket, `failure` (may be null) receives why, for the trace:
  // the system's text ("Connection refused"), a time-out or abandonment.
  static TcpSocket connect_to(const RemoteAddress& remote, uint32_t limit_ms, WakeSignal& wake,
                              const std::function<bool()>& abandoned,
                              std::string* failure = nullptr);

  bool valid() const { return fd_ != kInvalid; }
  int fd() const { return fd_; }
  void close();
  // Ends both directions while the descriptor stays open: a thread blocked
  // on it wakes, and its sends fail from then on.
  void shut_down() const;

  enum class LinkState { kAlive, kLost };
  // Zero-time check: a readable socket whose one-byte peek finds an orderly
  // close or a reset/abort counts as lost.
  LinkState check_link() const;
  // Bytes waiting to be read (FIONREAD).
  size_t pending() const;
  // One non-blocking recv; returns the count, 0 when nothing was read.
  size_t receive(uint8_t* data, size_t count) const;

  enum class SendStatus { kSent, kWouldBlock, kFailed };
  // One non-blocking send; `sent` receives the count. `more_follows` holds
  // the bytes back until the next send (a header and its body then leave in
  // one segment instead of waiting for the peer's delayed acknowledgement).
  SendStatus send_some(const uint8_t* data, size_t count, size_t& sent, bool more_follows) const;
  // Blocks up to `real_ms` until the socket can take more bytes.
  void wait_writable(int real_ms) const;

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = kInvalid;
};

// Wakes a thread blocked in `wait_readable_or_woken`.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  void raise();
  void clear();
  // Blocks up to `real_ms` until `socket_fd` (may be invalid) is readable or
  // the signal is raised. Returns true when the socket is readable. A
  // signal delivered to the thread ends the wait early; callers re-check.
  bool wait_readable_or_woken(int socket_fd, int real_ms);
  enum class WriteWait { kReady, kWoken, kTimedOut };
  // Blocks up to `real_ms` until `socket_fd` can be written (a connect in
  // progress has ended) or the signal is raised. A signal delivered to the
  // thread counts as kTimedOut; callers re-check their deadline.
  WriteWait wait_writable_or_woken(int socket_fd, int real_ms) const;
  // The descriptor that turns readable when raised, for waits elsewhere
  // (libcurl's) to watch beside their own.
  int fd() const { return event_fd_; }

 private:
  int event_fd_;
};

}  // namespace parleto
