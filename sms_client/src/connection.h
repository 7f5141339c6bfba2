// The single connection of the process to the SMS service (socket mode):
// opening, the send operation with its send loop, and the receive thread
// that reads replies and pushed messages, checks the link, keeps it alive
// and rebuilds it silently while keeping the login id.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "message_header.h"
#include "receive_assembler.h"
#include "reply_signal.h"
#include "tcp_socket.h"

namespace parleto {

// Timings of the connection, in ticks (milliseconds).
namespace timing {
constexpr uint32_t kSilentLinkMs = 40000;     // no reply this long after a send: rebuild
constexpr uint32_t kIdleKeepAliveMs = 50000;  // nothing sent this long: keep-alive
constexpr uint32_t kSendLoopLimitMs = 10000;  // one send loop gives up after this
constexpr uint32_t kSendRetryStepMs = 50;     // longest single wait for a writable socket
constexpr uint32_t kReceivePassMs = 2;        // least pause after a rebuild or an empty read
constexpr uint32_t kLongestIdleWaitMs = 1000;
}  // namespace timing

constexpr uint16_t kServerPort = 2036;

// Lifecycle and threads
//   Every open and every close first takes a new session number
//   (`begin_session`): that sets the stop flag, wakes whatever waits on
//   the connection (the receive thread, a connect in progress) and marks
//   every earlier open, wait and close as overtaken. Open and close then
//   run under one lock, which also covers stopping and joining the receive
//   thread; each of them does nothing once it has been overtaken, so the
//   call that began last decides what the connection is.
//   Closing on the receive thread itself (from the message handler) does
//   not take that lock and does not join: it closes the socket and the
//   thread ends after the handler returns, without touching the link again.
//   The next open or close joins it.
class Connection {
 public:
  using MessageHandler = std::function<void(const ReceivedMessage&)>;

  struct OpenRequest {
    RemoteAddress remote;
    uint64_t session = 0;       // from begin_session()
    uint32_t connect_limit_ms;  // longest wait for one TCP connect, rebuilds included
    // Runs under the lock once the previous receive thread is gone and
    // before the new one starts: the place to register the handler and to
    // reset what the handler writes.
    std::function<void()> prepare;
  };

  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Only from OpenRequest::prepare (no receive thread runs then).
  void register_handler(MessageHandler handler) { handler_ = std::move(handler); }
  // The busy flag cleared at every open, close and rebuild; `released`
  // wakes whoever waits for it.
  void set_busy_flag(std::atomic<uint32_t>* busy, ReplySignal* released) {
    busy_ = busy;
    busy_released_ = released;
  }

  uint64_t begin_session();
  bool current(uint64_t session) const { return session_.load() == session; }
  // True on the receive thread of this connection (inside the handler).
  bool on_receive_thread() const;

  // Closes what is open, connects and starts the receive thread. False when
  // the connect fails or times out, when `session` is overtaken before or
  // during it, or when called on the receive thread.
  bool open(const OpenRequest& request);
  // Closes the connection (receive thread stopped and joined, socket
  // closed) and then runs `also` under the lock, unless `session` has been
  // overtaken meanwhile. Returns true when it closed.
  bool close_session(uint64_t session, const std::function<void()>& also = {});
  // begin_session() followed by close_session().
  void close(const std::function<void()>& also = {});

  // Builds the header, compresses the body when asked and sends both.
  // Returns 0 when compression failed (nothing sent), else the result of
  // the last send loop: the bytes it sent, or -1 on a socket error.
  int send_message(uint8_t command, const Bytes& body, bool compress);
  // The same, but sends nothing (returns -1) once `session` is overtaken:
  // requests of a Sms_Connect that lost its race never reach a newer link.
  int send_message_in_session(uint64_t session, uint8_t command, const Bytes& body, bool compress);

  uint32_t login_id() const { return login_id_.load(); }
  void set_login_id(uint32_t id) { login_id_.store(id); }
  bool connected() const { return connected_.load() != 0; }
  bool gateway_mode() const { return gateway_flag_.load() != 0; }
  void set_gateway_flag(uint32_t flag) { gateway_flag_.store(flag); }

  // Observation points for tests and diagnostics.
  uint32_t reconnect_count() const { return reconnects_.load(); }
  uint32_t last_send_tick() const { return last_send_tick_.load(); }
  bool link_up() const { return socket_fd_.load() != TcpSocket::kInvalid; }

 private:
  void stop_worker();
  void close_socket();
  void close_on_receive_thread(const std::function<void()>& also);
  bool running(uint64_t session) const;
  void pause_between_passes(uint64_t session);
  bool reconnect(uint64_t session);
  void drop_link();
  void receive_loop(uint64_t session);
  bool receive_step();
  bool apply_timer_rules(uint64_t session);
  uint32_t ticks_until_next_rule() const;
  int send_locked(uint8_t command, const Bytes& body, bool compress, const uint64_t* session);
  int send_loop(const uint8_t* data, size_t count, bool more_follows);
  void clear_busy();

  RemoteAddress remote_;
  uint32_t connect_limit_ms_ = 0;
  MessageHandler handler_;
  std::atomic<uint32_t>* busy_ = nullptr;
  ReplySignal* busy_released_ = nullptr;

  std::mutex lifecycle_mutex_;  // open, close, stopping the receive thread
  std::mutex socket_mutex_;     // serialises senders and socket replacement
  TcpSocket socket_;
  std::atomic<int> socket_fd_{TcpSocket::kInvalid};

  std::atomic<uint64_t> session_{0};
  std::atomic<uint32_t> stop_{0};
  std::atomic<uint32_t> connected_{0};
  std::atomic<uint32_t> gateway_flag_{0};
  std::atomic<uint32_t> login_id_{0};
  std::atomic<uint32_t> last_send_tick_{0};
  std::atomic<uint32_t> last_receive_tick_{0};
  std::atomic<uint32_t> received_{0};
  std::atomic<uint32_t> reconnects_{0};

  ReceiveAssembler assembler_;  // receive thread only
  WakeSignal wake_;
  std::thread worker_;
};

}  // namespace parleto
