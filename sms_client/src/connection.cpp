#include "connection.h"

#include <algorithm>

#include "body_layouts.h"
#include "lzo_codec.h"
#include "platform/clock.h"
#include "platform/wire_log.h"

namespace parleto {
namespace {

constexpr int kSendFailed = -1;
constexpr int kCompressionFailed = 0;

platform::WireLog& wire_log() {
  static platform::WireLog log("PARLETO_DEBUG");
  return log;
}

// Login and password-change bodies carry the password under a cipher whose
// key is the user name, so it is as good as clear text: their bodies are
// never written to the log.
bool body_may_be_logged(uint8_t command) {
  return command != command::kLogin && command != command::kPasswordChange;
}

// A tick of 0 means "never sent"; a real send at tick 0 is recorded as 1.
uint32_t nonzero_tick() {
  uint32_t tick = platform::tick_ms();
  return tick == 0 ? 1 : tick;
}

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  close();
}

void Connection::clear_busy() {
  if (busy_) busy_->store(0);
}

void Connection::stop_worker() {
  stop_.store(1);
  wake_.raise();
  if (worker_.joinable()) {
    // A handler that closes the connection from the receive thread itself
    // cannot join it; the thread sees the stop flag and ends on its own.
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  }
}

void Connection::close_socket() {
  std::lock_guard<std::mutex> lock(socket_mutex_);
  socket_.close();
  socket_fd_.store(TcpSocket::kInvalid);
  connected_.store(0);
  clear_busy();
}

void Connection::close() {
  stop_worker();
  close_socket();
}

bool Connection::open(const std::string& host, uint16_t port, bool force) {
  if (!force && socket_fd_.load() != TcpSocket::kInvalid) return true;
  clear_busy();
  stop_worker();
  close_socket();
  host_ = host;
  port_ = port;
  // Gateway transport is not available in this build: a connect in gateway
  // mode fails as an unreachable service would.
  if (gateway_mode()) return false;

  TcpSocket socket = TcpSocket::connect_to(host_, port_);
  if (!socket.valid()) return false;
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    socket_fd_.store(socket.fd());
    socket_ = std::move(socket);
  }
  assembler_.reset();
  received_.store(0);
  last_send_tick_.store(0);
  stop_.store(0);
  wake_.clear();
  try {
    worker_ = std::thread([this] { receive_loop(); });
  } catch (const std::system_error&) {
    close_socket();
    return false;
  }
  connected_.store(1);
  return true;
}

bool Connection::reconnect() {
  clear_busy();
  reconnects_.fetch_add(1);
  wire_log().note("link lost: reconnecting");
  // Ends early when the connection is being closed.
  TcpSocket socket = TcpSocket::connect_to(host_, port_, &wake_);
  std::lock_guard<std::mutex> lock(socket_mutex_);
  socket_fd_.store(socket.fd());
  socket_ = std::move(socket);
  return socket_.valid();
}

int Connection::send_loop(const uint8_t* data, size_t count, bool more_follows) {
  platform::Deadline limit(timing::kSendLoopLimitMs);
  size_t total = 0;
  while (total < count) {
    size_t sent = 0;
    TcpSocket::SendStatus status =
        socket_.send_some(data + total, count - total, sent, more_follows);
    if (status == TcpSocket::SendStatus::kFailed) return kSendFailed;
    total += sent;
    if (total == count) break;
    if (limit.expired()) break;
    if (status == TcpSocket::SendStatus::kWouldBlock)
      socket_.wait_writable(platform::clock().real_wait_ms(
          std::min(timing::kSendRetryStepMs, std::max<uint32_t>(limit.remaining_ms(), 1))));
  }
  return static_cast<int>(total);
}

int Connection::send_message(uint8_t command, const Bytes& body, bool compress) {
  MessageHeader header;
  header.command = command;
  header.compressed = compress;
  header.login_id = login_id_.load();
  header.body_length = static_cast<uint32_t>(body.size());
  Bytes compressed;
  if (compress) {
    auto packed = compress_body(body.data(), body.size());
    if (!packed) return kCompressionFailed;
    compressed = std::move(*packed);
    header.compressed_length = static_cast<uint32_t>(compressed.size());
  }
  const Bytes& wire_body = compress ? compressed : body;
  HeaderBytes header_bytes = encode_header(header);

  int result;
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    // Cleared before the bytes leave so that a fast reply cannot be lost.
    received_.store(0);
    wire_log().bytes(">> header", header_bytes.data(), header_bytes.size());
    if (body_may_be_logged(command))
      wire_log().bytes(">> body", wire_body.data(), wire_body.size());
    result = send_loop(header_bytes.data(), header_bytes.size(), !wire_body.empty());
    if (result != 0 && !wire_body.empty())
      result = send_loop(wire_body.data(), wire_body.size(), false);
  }
  last_send_tick_.store(nonzero_tick());
  return result;
}

void Connection::receive_step() {
  if (socket_.pending() == 0) return;
  size_t count = socket_.receive(assembler_.destination(), assembler_.wanted());
  if (count == 0) return;
  ReceiveAssembler::Step step = assembler_.commit(count);
  if (step.outcome == ReceiveAssembler::Outcome::kDropped) {
    wire_log().note("<< message dropped (body too large or not decompressible)");
    return;
  }
  if (step.outcome != ReceiveAssembler::Outcome::kDelivered) return;
  const ReceivedMessage& message = step.message;
  wire_log().bytes("<< header", message.header_bytes.data(), message.header_bytes.size());
  wire_log().bytes("<< body", message.body.data(), message.body.size());
  last_receive_tick_.store(platform::tick_ms());
  received_.store(1);
  if (handler_) handler_(message);
}

uint32_t Connection::ticks_until_next_rule() const {
  uint32_t last_send = last_send_tick_.load();
  uint32_t wait = timing::kLongestIdleWaitMs;
  if (last_send == 0) return wait;
  uint32_t since = platform::ticks_since(last_send);
  auto until = [since](uint32_t limit) { return since > limit ? 0u : limit - since + 1; };
  if (received_.load() == 0) wait = std::min(wait, until(timing::kSilentLinkMs));
  return std::min(wait, until(timing::kIdleKeepAliveMs));
}

void Connection::apply_timer_rules() {
  uint32_t last_send = last_send_tick_.load();
  if (last_send == 0) return;
  uint32_t since = platform::ticks_since(last_send);
  if (received_.load() == 0 && since > timing::kSilentLinkMs) {
    wire_log().note("link silent after a send: rebuilding");
    {
      std::lock_guard<std::mutex> lock(socket_mutex_);
      socket_.close();
      socket_fd_.store(TcpSocket::kInvalid);
    }
    reconnect();
    assembler_.reset();
    send_message(command::kKeepAlive, encode_keep_alive(platform::tick_ms()), true);
    return;
  }
  if (since > timing::kIdleKeepAliveMs)
    send_message(command::kKeepAlive, encode_keep_alive(platform::tick_ms()), true);
}

void Connection::receive_loop() {
  while (stop_.load() == 0) {
    if (!socket_.valid()) {
      if (!reconnect()) {
        wake_.wait_readable_or_woken(TcpSocket::kInvalid,
                                     platform::clock().real_wait_ms(timing::kReceivePassMs));
        continue;
      }
      assembler_.reset();
    }
    bool readable = wake_.wait_readable_or_woken(
        socket_.fd(), platform::clock().real_wait_ms(ticks_until_next_rule()));
    if (stop_.load() != 0) break;
    if (readable) {
      if (socket_.check_link() == TcpSocket::LinkState::kLost) {
        {
          std::lock_guard<std::mutex> lock(socket_mutex_);
          socket_.close();
          socket_fd_.store(TcpSocket::kInvalid);
        }
        reconnect();
        assembler_.reset();
        continue;
      }
      receive_step();
    }
    apply_timer_rules();
  }
}

}  // namespace parleto
