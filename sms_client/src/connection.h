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
#include "tcp_socket.h"

namespace parleto {

// Timings of the connection, in ticks (milliseconds).
namespace timing {
constexpr uint32_t kSilentLinkMs = 40000;     // no reply this long after a send: rebuild
constexpr uint32_t kIdleKeepAliveMs = 50000;  // nothing sent this long: keep-alive
constexpr uint32_t kSendLoopLimitMs = 10000;  // one send loop gives up after this
constexpr uint32_t kSendRetryStepMs = 50;     // longest single wait for a writable socket
constexpr uint32_t kReceivePassMs = 2;        // pause between passes while the link is down
constexpr uint32_t kLongestIdleWaitMs = 1000;
}  // namespace timing

constexpr uint16_t kServerPort = 2036;

class Connection {
 public:
  using MessageHandler = std::function<void(const ReceivedMessage&)>;

  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Only while no receive thread runs (before open).
  void register_handler(MessageHandler handler) { handler_ = std::move(handler); }
  void set_busy_flag(std::atomic<uint32_t>* busy) { busy_ = busy; }

  // Opens the transport to `host`:`port` and starts the receive thread.
  // With `force` false an open socket is kept as it is.
  bool open(const std::string& host, uint16_t port, bool force);
  // Stops and joins the receive thread, closes the socket.
  void close();

  // Builds the header, compresses the body when asked and sends both.
  // Returns 0 when compression failed (nothing sent), else the result of
  // the last send loop: the bytes it sent, or -1 on a socket error.
  int send_message(uint8_t command, const Bytes& body, bool compress);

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
  bool reconnect();
  void receive_loop();
  void receive_step();
  void apply_timer_rules();
  uint32_t ticks_until_next_rule() const;
  int send_loop(const uint8_t* data, size_t count, bool more_follows);
  void clear_busy();

  std::string host_;
  uint16_t port_ = kServerPort;
  MessageHandler handler_;
  std::atomic<uint32_t>* busy_ = nullptr;

  std::mutex socket_mutex_;  // serialises senders and socket replacement
  TcpSocket socket_;
  std::atomic<int> socket_fd_{TcpSocket::kInvalid};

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
