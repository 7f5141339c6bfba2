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
#include "sender_turn.h"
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
//
// Senders
//   One sender at a time writes to the socket (SenderTurn). A host thread
//   waits for that turn, and sends, no longer than the time limit of its
//   request. Closing or replacing the socket first aborts the send in
//   flight (the socket is shut down and the sender woken; a new session
//   counts as abandonment too) and only then takes the turn, so it never
//   waits for a send loop to run out. A message that could be sent only in
//   part leaves the stream misframed: the sender shuts the link down and
//   the receive thread rebuilds it. The receive thread reads on while a
//   host thread sends: its idle keep-alive is skipped while the turn is
//   taken.
class Connection {
 public:
  using MessageHandler = std::function<void(const ReceivedMessage&)>;

  struct OpenRequest {
    RemoteAddress remote;
    std::string host;           // as the host gave it, for the trace
    uint64_t session = 0;       // from begin_session()
    uint32_t connect_limit_ms;  // longest wait for one TCP connect, rebuilds included
    // Runs under the lock once the previous receive thread is gone and
    // before the new one starts: the place to register the handler and to
    // reset what the handler writes.
    std::function<void()> prepare;
  };

  Connection();
  // Closes without touching the busy flag and signal it was given: at
  // unload their owner may already be partly destroyed.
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

  // Builds the header, compresses the body when asked and sends both. The
  // header carries `login_id`, the id the caller read once and put in the
  // body too: a login reply read meanwhile cannot split the request.
  // Returns 0 when compression failed or nothing could be sent, -1 on a
  // socket error or when the message went out only in part (the link is
  // then shut down and rebuilt), else the bytes of the last send loop.
  // Waiting for the sender turn and sending end when `limit` (may be null:
  // only the send loop's own 10 s) passes, and when the link is closed or
  // replaced meanwhile.
  int send_message(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                   const WaitLimit* limit = nullptr);
  // The same, but sends nothing (returns -1) once `session` is overtaken:
  // requests of a Sms_Connect that lost its race never reach a newer link.
  int send_message_in_session(uint64_t session, uint8_t command, uint32_t login_id,
                              const Bytes& body, bool compress, const WaitLimit* limit = nullptr);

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
  enum class TurnMode { kWait, kIfFree };
  enum class StepResult { kNothing, kRead, kStreamBroken };
  void stop_worker();
  void close_socket();
  void abort_sends();
  bool sends_abandoned(uint64_t session) const;
  void install_socket(TcpSocket socket);
  void rebuild(uint64_t session);
  void close_on_receive_thread(const std::function<void()>& also);
  bool running(uint64_t session) const;
  void pause_between_passes(uint64_t session);
  bool reconnect(uint64_t session);
  void drop_link();
  static void trace_note(const std::string& text);
  std::string service_label() const;
  void receive_loop(uint64_t session);
  StepResult receive_step();
  bool apply_timer_rules(uint64_t session);
  uint32_t ticks_until_next_rule() const;
  int send_locked(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                  const uint64_t* session, const WaitLimit* limit, TurnMode mode);
  // Returns the bytes sent, or -1 on a socket error; `total` receives the
  // bytes sent in either case.
  int send_loop(const uint8_t* data, size_t count, bool more_follows, const WaitLimit* limit,
                uint64_t session, size_t& total);
  void send_keep_alive(uint64_t session, TurnMode mode);
  void clear_busy();

  RemoteAddress remote_;
  std::string host_;  // set with remote_, while no receive thread runs
  uint32_t connect_limit_ms_ = 0;
  std::string last_reconnect_failure_;  // receive thread only (and open)
  MessageHandler handler_;
  std::atomic<uint32_t>* busy_ = nullptr;
  ReplySignal* busy_released_ = nullptr;

  std::mutex lifecycle_mutex_;  // open, close, stopping the receive thread
  // The socket is replaced or closed holding both the sender turn and this
  // lock; it is shut down holding this lock only, which is never held while
  // waiting. Senders use it holding the turn; the receive thread, which is
  // the only thread replacing it while it runs, without either.
  SenderTurn sender_turn_;
  std::mutex socket_mutex_;
  TcpSocket socket_;
  std::atomic<int> socket_fd_{TcpSocket::kInvalid};
  std::atomic<uint32_t> sends_aborted_{0};  // set with the shutdown, cleared with a new socket
  WakeSignal send_wake_;                    // wakes the sender holding the turn
  uint32_t keep_alive_skipped_at_ = 0;      // receive thread only; 0: not skipped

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
