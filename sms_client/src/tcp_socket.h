// The TCP operations the connection needs, behind a small interface so a
// second operating-system backend can sit beside linux_tcp_socket.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace parleto {

class WakeSignal;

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

  // Binds a new socket to any local address and port, connects it (blocking)
  // to `host` (dotted IPv4 address or a name resolved to its first IPv4
  // address) and `port`, then makes it non-blocking with 16 KiB buffers.
  // With `abort` given, the wait for the connection also ends (no socket)
  // when that signal is raised: a host that no longer answers would
  // otherwise hold the caller for the system's whole SYN retry time.
  static TcpSocket connect_to(const std::string& host, uint16_t port,
                              const WakeSignal* abort = nullptr);

  bool valid() const { return fd_ != kInvalid; }
  int fd() const { return fd_; }
  void close();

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
  // the signal is raised. Returns true when the socket is readable.
  bool wait_readable_or_woken(int socket_fd, int real_ms);
  // Blocks until `socket_fd` can be written (a connect in progress has
  // ended) or the signal is raised. Returns true when the socket is ready.
  bool wait_writable_or_woken(int socket_fd) const;

 private:
  int event_fd_;
};

}  // namespace parleto
