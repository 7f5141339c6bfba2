// The socket transport: one TCP link to the service, directly or through a
// proxy tunnel, with the send loop and the receive thread that reads
// replies and pushed messages, checks the link, keeps it alive and rebuilds
// it silently while the login id is kept.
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
//
// Proxies
//   Every connect and every rebuild takes the proxy settings of the
//   moment. Through a proxy, the TCP connect goes to the proxy and the
//   tunnel handshake runs on the new socket before senders and the receive
//   thread can see it; the server's name is left to the proxy (a name that
//   does not resolve here still works through SOCKS4a, SOCKS5 and HTTP
//   CONNECT). The handshake is part of the connect: it ends when the
//   connect's time limit passes, when the link is closed and when a new
//   session begins.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "receive_assembler.h"
#include "sender_turn.h"
#include "tcp_socket.h"
#include "transport.h"

namespace parleto {

class SocketTransport final : public Transport {
 public:
  explicit SocketTransport(LinkCore& core) : core_(core) {}
  ~SocketTransport() override { close(); }
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  bool connect(const LinkTarget& target, uint64_t session) override;
  void run(uint64_t session) override;
  int send(const WireMessage& message, uint64_t session, const WaitLimit* limit,
           TurnMode mode) override;
  void wake_senders() override;
  void close() override;
  bool link_up() const override { return socket_fd_.load() != TcpSocket::kInvalid; }

 private:
  enum class StepResult { kNothing, kRead, kStreamBroken };
  // Connects to the service or through the proxy (tunnel included);
  // `label` receives the service as the trace names it.
  TcpSocket open_link(const std::function<bool()>& abandoned, std::string& failure,
                      std::string& label);
  void abort_sends();
  bool sends_abandoned(uint64_t session) const;
  void install_socket(TcpSocket socket);
  void rebuild(uint64_t session);
  void pause_between_passes(uint64_t session);
  bool reconnect(uint64_t session);
  std::string service_label() const;
  StepResult receive_step();
  bool apply_timer_rules(uint64_t session);
  uint32_t ticks_until_next_rule() const;
  // Returns the bytes sent, or -1 on a socket error; `total` receives the
  // bytes sent in either case.
  int send_loop(const uint8_t* data, size_t count, bool more_follows, const WaitLimit* limit,
                uint64_t session, size_t& total);
  void send_keep_alive(uint64_t session, TurnMode mode);

  LinkCore& core_;
  // Set by connect, while no receive thread runs; the receive thread alone
  // changes them afterwards.
  std::string host_;
  std::optional<RemoteAddress> remote_;  // none until a direct connect needs it
  ProxySettings proxy_;
  uint32_t connect_limit_ms_ = 0;
  std::string last_reconnect_failure_;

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
  ReceiveAssembler assembler_;              // receive thread only
};

}  // namespace parleto
