// The single connection of the process to the SMS service: the session and
// its lifecycle, the login id the headers carry, the handler of received
// messages and the busy flag, over one of two transports (transport.h): a
// TCP link with its receive thread, or the HTTP gateway with its poll
// thread, chosen by the gateway flag at every open.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "gateway_transport.h"
#include "link_core.h"
#include "message_header.h"
#include "proxy_settings.h"
#include "receive_assembler.h"
#include "reply_signal.h"
#include "socket_transport.h"
#include "tcp_socket.h"

namespace parleto {

// Lifecycle and threads
//   Every open and every close first takes a new session number
//   (`begin_session`): that sets the stop flag, wakes whatever waits on
//   the connection (the worker thread, a connect in progress, a send or a
//   gateway transfer) and marks every earlier open, wait and close as
//   overtaken. Open and close then run under one lock, which also covers
//   stopping and joining the worker thread; each of them does nothing once
//   it has been overtaken, so the call that began last decides what the
//   connection is.
//   Closing on the receive thread itself (from the message handler) does
//   not take that lock and does not join: it closes the socket and the
//   thread ends after the handler returns, without touching the link again.
//   The next open or close joins it.
class Connection {
 public:
  using MessageHandler = LinkCore::MessageHandler;

  struct OpenRequest {
    RemoteAddress remote;       // the server, for a direct connection
    std::string host;           // as the host gave it: the trace, the proxy, the gateway
    uint64_t session = 0;       // from begin_session()
    uint32_t connect_limit_ms;  // longest wait for one connect, rebuilds included
    // The proxy settings the connect goes through (none: direct). Through
    // a proxy, `remote` is not used.
    std::optional<ProxySettings> proxy;
    // Runs under the lock once the previous worker thread is gone and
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

  // Only from OpenRequest::prepare (no worker thread runs then).
  void register_handler(MessageHandler handler) { core_.handler = std::move(handler); }
  // The busy flag cleared at every open, close and rebuild; `released`
  // wakes whoever waits for it.
  void set_busy_flag(std::atomic<uint32_t>* busy, ReplySignal* released) {
    core_.busy = busy;
    core_.busy_released = released;
  }

  uint64_t begin_session();
  bool current(uint64_t session) const { return core_.current(session); }
  // True on the receive thread of this connection (inside the handler).
  bool on_receive_thread() const;

  // Closes what is open, opens the transport the gateway flag selects and
  // starts its worker thread. False when the connect fails or times out,
  // when `session` is overtaken before or during it, or when called on the
  // receive thread.
  bool open(const OpenRequest& request);
  // Closes the connection (worker thread stopped and joined, link closed)
  // and then runs `also` under the lock, unless `session` has been
  // overtaken meanwhile. Returns true when it closed.
  bool close_session(uint64_t session, const std::function<void()>& also = {});
  // begin_session() followed by close_session().
  void close(const std::function<void()>& also = {});

  // Builds the header, compresses the body when asked and hands both to
  // the transport. The header carries `login_id`, the id the caller read
  // once and put in the body too: a login reply read meanwhile cannot split
  // the request. Returns 0 when compression failed, else the transport's
  // result (transport.h): for the socket, 0 when nothing could be sent, -1
  // on a socket error or a message sent in part, else the bytes of the last
  // send loop; for the gateway, 1, or 0 when a record of the reply did not
  // decompress (the reply's messages are handled before it returns), -1
  // when closed meanwhile. Waiting and sending end when `limit` (may be
  // null: the transport's own bound) passes, and when the link is closed or
  // replaced meanwhile.
  int send_message(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                   const WaitLimit* limit = nullptr);
  // The same, but sends nothing (returns -1) once `session` is overtaken:
  // requests of a Sms_Connect that lost its race never reach a newer link.
  int send_message_in_session(uint64_t session, uint8_t command, uint32_t login_id,
                              const Bytes& body, bool compress, const WaitLimit* limit = nullptr);

  uint32_t login_id() const { return core_.login_id.load(); }
  void set_login_id(uint32_t id) { core_.login_id.store(id); }
  bool connected() const { return connected_.load() != 0; }
  bool gateway_mode() const { return gateway_flag_.load() != 0; }
  void set_gateway_flag(uint32_t flag) { gateway_flag_.store(flag); }

  // Observation points for tests and diagnostics.
  uint32_t reconnect_count() const { return core_.reconnects.load(); }
  uint32_t last_send_tick() const { return core_.last_send_tick.load(); }
  bool link_up() const { return transport_.load()->link_up(); }

 private:
  void stop_worker();
  void close_link();
  void close_on_receive_thread(const std::function<void()>& also);
  int send_in(uint64_t session, uint8_t command, uint32_t login_id, const Bytes& body,
              bool compress, const WaitLimit* limit);

  LinkCore core_;
  SocketTransport socket_{core_};
  GatewayTransport gateway_{core_};
  // The transport of the latest open. Both live as long as the connection,
  // so a sender of an older session may still hold the other one: it finds
  // its session overtaken and sends nothing.
  std::atomic<Transport*> transport_{&socket_};

  std::mutex lifecycle_mutex_;  // open, close, stopping the worker thread
  std::atomic<uint32_t> connected_{0};
  std::atomic<uint32_t> gateway_flag_{0};
  std::thread worker_;
};

}  // namespace parleto
