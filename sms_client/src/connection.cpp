#include "connection.h"

#include <algorithm>

#include "body_layouts.h"
#include "lzo_codec.h"
#include "platform/clock.h"
#include "trace.h"

namespace parleto {

platform::WireLog& wire_log() {
  static platform::WireLog log("PARLETO_DEBUG");
  return log;
}

namespace {

constexpr int kSendFailed = -1;
constexpr int kCompressionFailed = 0;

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

// Ticks since a tick taken with nonzero_tick(): a send at tick 0 is
// recorded as 1, which for the next millisecond lies ahead of the clock and
// would read as 2^32 - 1 ticks ago (and rebuild a link that was just used).
uint32_t ticks_since_recorded(uint32_t recorded) {
  uint32_t since = platform::ticks_since(recorded);
  return since > 0x80000000u ? 0 : since;
}

// The connection whose receive thread is the calling thread, if any.
thread_local const Connection* receive_thread_of = nullptr;

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  begin_session();
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  stop_worker();
  busy_ = nullptr;
  busy_released_ = nullptr;
  close_socket();
}

void Connection::clear_busy() {
  if (busy_) busy_->store(0);
  if (busy_released_) busy_released_->announce();
}

uint64_t Connection::begin_session() {
  stop_.store(1);
  uint64_t session = session_.fetch_add(1) + 1;
  wake_.raise();
  // A send of an earlier session still in flight, or waiting for its turn,
  // gives up.
  send_wake_.raise();
  sender_turn_.wake();
  return session;
}

bool Connection::on_receive_thread() const {
  return receive_thread_of == this;
}

bool Connection::running(uint64_t session) const {
  return stop_.load() == 0 && current(session);
}

bool Connection::sends_abandoned(uint64_t session) const {
  return !current(session) || sends_aborted_.load() != 0;
}

// Under the lifecycle lock, never on the receive thread.
void Connection::stop_worker() {
  stop_.store(1);
  wake_.raise();
  if (worker_.joinable()) worker_.join();
}

// Never waits: the sender holding the turn sees its socket fail or is
// woken, gives up and releases the turn.
void Connection::abort_sends() {
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    sends_aborted_.store(1);
    socket_.shut_down();
  }
  send_wake_.raise();
  sender_turn_.wake();
}

void Connection::install_socket(TcpSocket socket) {
  sender_turn_.acquire(nullptr, [] { return false; });
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    socket_fd_.store(socket.fd());
    socket_ = std::move(socket);
    sends_aborted_.store(0);
  }
  send_wake_.clear();
  sender_turn_.release();
}

void Connection::close_socket() {
  abort_sends();
  install_socket(TcpSocket());
  connected_.store(0);
  clear_busy();
}

// The receive thread cannot join itself, and must not wait for the
// lifecycle lock: its holder may be joining this very thread. The stop flag
// is already set, so the loop ends as soon as the handler returns and no
// rebuild can put a socket back (reconnect checks the flag under the socket
// lock). The thread stays joinable; the next open or close joins it.
void Connection::close_on_receive_thread(const std::function<void()>& also) {
  close_socket();
  if (also) also();
}

bool Connection::close_session(uint64_t session, const std::function<void()>& also) {
  if (on_receive_thread()) {
    if (!current(session)) return false;
    close_on_receive_thread(also);
    return true;
  }
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (!current(session)) return false;
  stop_worker();
  close_socket();
  if (also) also();
  return true;
}

void Connection::close(const std::function<void()>& also) {
  close_session(begin_session(), also);
}

bool Connection::open(const OpenRequest& request) {
  // The handler would be joining itself (and the login reply it would wait
  // for is read by this very thread).
  if (on_receive_thread()) return false;
  const uint64_t session = request.session;
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  if (!current(session)) return false;
  clear_busy();
  stop_worker();
  close_socket();
  if (request.prepare) request.prepare();
  remote_ = request.remote;
  host_ = request.host;
  connect_limit_ms_ = request.connect_limit_ms;
  last_reconnect_failure_.clear();
  // Gateway transport is not available in this build: a connect in gateway
  // mode fails as an unreachable service would.
  if (gateway_mode()) {
    trace_note("connect " + host_ +
               " not tried: gateway mode is selected, which this build does not provide");
    return false;
  }

  // Taken down before the connect; a raise from here on comes with a new
  // session, which the connect sees as abandonment.
  wake_.clear();
  std::string failure;
  TcpSocket socket = TcpSocket::connect_to(
      remote_, connect_limit_ms_, wake_, [this, session] { return !current(session); }, &failure);
  if (!socket.valid()) {
    trace_note("connect " + service_label() + " failed: " + failure);
    return false;
  }
  install_socket(std::move(socket));
  assembler_.reset();
  keep_alive_skipped_at_ = 0;
  received_.store(0);
  last_send_tick_.store(0);
  connected_.store(1);
  stop_.store(0);
  // An overtaking call that set the stop flag just before it was cleared
  // above is seen here; one that comes later stops the new thread itself.
  if (!current(session)) {
    stop_.store(1);
    close_socket();
    return false;
  }
  try {
    worker_ = std::thread([this, session] { receive_loop(session); });
  } catch (const std::system_error&) {
    stop_.store(1);
    close_socket();
    return false;
  }
  return true;
}

void Connection::trace_note(const std::string& text) {
  wire_log().note(text.c_str());
}

// The service as the host named it, with the address it resolved to:
// "sms.example:2036 (192.0.2.1)", or "192.0.2.1:2036" for a dotted address.
std::string Connection::service_label() const {
  const std::string address = describe(remote_);
  const std::string named = host_ + ":" + std::to_string(remote_.port);
  if (host_.empty() || named == address) return address;
  return named + " (" + address.substr(0, address.rfind(':')) + ")";
}

bool Connection::reconnect(uint64_t session) {
  clear_busy();
  reconnects_.fetch_add(1);
  // Ends early when the connection is being closed or replaced.
  std::string failure;
  TcpSocket socket = TcpSocket::connect_to(
      remote_, connect_limit_ms_, wake_, [this, session] { return !running(session); }, &failure);
  // Closed while connecting (possibly by the handler on this thread): the
  // new socket is dropped rather than put on a closed connection.
  if (!running(session)) return false;
  bool valid = socket.valid();
  install_socket(std::move(socket));
  // While the service stays away the thread retries every pass; a reason
  // is written when it first comes, not once per attempt.
  if (valid) {
    trace_note("reconnected to " + service_label());
    last_reconnect_failure_.clear();
  } else if (failure != last_reconnect_failure_) {
    trace_note("reconnect " + service_label() + " failed: " + failure);
    last_reconnect_failure_ = failure;
  }
  return valid;
}

void Connection::drop_link() {
  abort_sends();
  install_socket(TcpSocket());
}

// The link is dropped and connected again with the login id kept; what was
// partly received is discarded.
void Connection::rebuild(uint64_t session) {
  wire_log().note("link lost: reconnecting");
  drop_link();
  reconnect(session);
  assembler_.reset();
}

int Connection::send_loop(const uint8_t* data, size_t count, bool more_follows,
                          const WaitLimit* limit, uint64_t session, size_t& total) {
  platform::Deadline loop_limit(timing::kSendLoopLimitMs);
  total = 0;
  while (total < count) {
    if (sends_abandoned(session)) break;
    size_t sent = 0;
    TcpSocket::SendStatus status =
        socket_.send_some(data + total, count - total, sent, more_follows);
    if (status == TcpSocket::SendStatus::kFailed) return kSendFailed;
    total += sent;
    if (total == count) break;
    if (loop_limit.expired() || (limit && limit->expired())) break;
    if (status == TcpSocket::SendStatus::kWouldBlock) {
      uint64_t step = std::min<uint64_t>(timing::kSendRetryStepMs,
                                         std::max<uint32_t>(loop_limit.remaining_ms(), 1));
      if (limit) step = std::min(step, limit->remaining_ms());
      // A stale wake-up (the abandonment it told of is checked above) is
      // taken down, so that the next wait blocks again.
      if (send_wake_.wait_writable_or_woken(
              socket_.fd(), platform::clock().real_wait_ms(static_cast<uint32_t>(step))) ==
          WakeSignal::WriteWait::kWoken)
        send_wake_.clear();
    }
  }
  return static_cast<int>(total);
}

int Connection::send_message(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                             const WaitLimit* limit) {
  return send_locked(command, login_id, body, compress, nullptr, limit, TurnMode::kWait);
}

int Connection::send_message_in_session(uint64_t session, uint8_t command, uint32_t login_id,
                                        const Bytes& body, bool compress, const WaitLimit* limit) {
  return send_locked(command, login_id, body, compress, &session, limit, TurnMode::kWait);
}

int Connection::send_locked(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                            const uint64_t* in_session, const WaitLimit* limit, TurnMode mode) {
  constexpr int kNothingSent = 0;
  // A host send without a session of its own belongs to the link of the
  // moment: replacing or closing it abandons the send.
  const uint64_t session = in_session ? *in_session : session_.load();
  MessageHeader header;
  header.command = command;
  header.compressed = compress;
  header.login_id = login_id;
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

  bool turn = mode == TurnMode::kIfFree
                  ? sender_turn_.try_acquire()
                  : sender_turn_.acquire(limit, [&] { return sends_abandoned(session); });
  if (!turn) return mode == TurnMode::kIfFree ? kNothingSent : kSendFailed;
  // A socket is replaced only holding the turn, after the session that
  // replaces it has begun: checked here, the request cannot reach a link
  // opened by a later call.
  if (sends_abandoned(session)) {
    sender_turn_.release();
    return kSendFailed;
  }
  // Cleared before the bytes leave so that a fast reply cannot be lost.
  received_.store(0);
  wire_log().bytes(">> header", header_bytes.data(), header_bytes.size());
  if (body_may_be_logged(command)) wire_log().bytes(">> body", wire_body.data(), wire_body.size());
  size_t header_out = 0, body_out = 0;
  int result = send_loop(header_bytes.data(), header_bytes.size(), !wire_body.empty(), limit,
                         session, header_out);
  if (header_out == header_bytes.size() && !wire_body.empty())
    result = send_loop(wire_body.data(), wire_body.size(), false, limit, session, body_out);
  const size_t out = header_out + body_out;
  const bool whole = out == header_bytes.size() + wire_body.size();
  // Half a message on the wire: whatever follows would be read out of step.
  // Shut down before the turn is released, so that the next sender cannot
  // use the link in between.
  if (!whole && out > 0) {
    wire_log().note(">> message sent in part: closing the link");
    abort_sends();
  }
  sender_turn_.release();
  last_send_tick_.store(nonzero_tick());
  if (whole) return result;
  if (out == 0) return result < 0 ? kSendFailed : kNothingSent;
  return kSendFailed;
}

void Connection::send_keep_alive(uint64_t session, TurnMode mode) {
  WaitLimit limit(timing::kSendLoopLimitMs);
  // Its body carries no login id: the id of the moment is the one.
  int sent = send_locked(command::kKeepAlive, login_id_.load(),
                         encode_keep_alive(platform::tick_ms()), true, &session, &limit, mode);
  // Skipped while a host thread sends; tried again a step later.
  keep_alive_skipped_at_ = mode == TurnMode::kIfFree && sent == 0 ? nonzero_tick() : 0;
}

// Reads until one message is complete or nothing more is waiting: a header
// and the body behind it are taken in the same pass.
Connection::StepResult Connection::receive_step() {
  StepResult result = StepResult::kNothing;
  for (;;) {
    if (socket_.pending() == 0) return result;
    size_t count = socket_.receive(assembler_.destination(), assembler_.wanted());
    if (count == 0) return result;
    result = StepResult::kRead;
    ReceiveAssembler::Step step = assembler_.commit(count);
    if (step.outcome == ReceiveAssembler::Outcome::kDropped) {
      if (step.stream_broken) {
        wire_log().note("<< header impossible or body not decompressible: rebuilding the link");
        return StepResult::kStreamBroken;
      }
      wire_log().note("<< message dropped (body too large)");
      return result;
    }
    if (step.outcome != ReceiveAssembler::Outcome::kDelivered) continue;
    const ReceivedMessage& message = step.message;
    wire_log().bytes("<< header", message.header_bytes.data(), message.header_bytes.size());
    wire_log().bytes("<< body", message.body.data(), message.body.size());
    last_receive_tick_.store(platform::tick_ms());
    received_.store(1);
    if (handler_) handler_(message);
    return result;
  }
}

uint32_t Connection::ticks_until_next_rule() const {
  uint32_t last_send = last_send_tick_.load();
  uint32_t wait = timing::kLongestIdleWaitMs;
  if (last_send == 0) return wait;
  uint32_t since = ticks_since_recorded(last_send);
  auto until = [since](uint32_t limit) { return since > limit ? 0u : limit - since + 1; };
  if (received_.load() == 0) wait = std::min(wait, until(timing::kSilentLinkMs));
  uint32_t keep_alive = until(timing::kIdleKeepAliveMs);
  if (keep_alive_skipped_at_ != 0) {
    uint32_t skipped = ticks_since_recorded(keep_alive_skipped_at_);
    keep_alive =
        std::max(keep_alive,
                 skipped > timing::kSendRetryStepMs ? 0u : timing::kSendRetryStepMs - skipped + 1);
  }
  return std::min(wait, keep_alive);
}

bool Connection::apply_timer_rules(uint64_t session) {
  uint32_t last_send = last_send_tick_.load();
  if (last_send == 0) return false;
  uint32_t since = ticks_since_recorded(last_send);
  if (received_.load() == 0 && since > timing::kSilentLinkMs) {
    wire_log().note("link silent after a send: rebuilding");
    rebuild(session);
    send_keep_alive(session, TurnMode::kWait);
    return true;
  }
  if (since > timing::kIdleKeepAliveMs &&
      (keep_alive_skipped_at_ == 0 ||
       ticks_since_recorded(keep_alive_skipped_at_) > timing::kSendRetryStepMs))
    send_keep_alive(session, TurnMode::kIfFree);
  return false;
}

// Without it a service that accepts and at once closes would be connected
// to as fast as the machine allows. The wait ends early only when the
// connection is closed or replaced.
void Connection::pause_between_passes(uint64_t session) {
  platform::Deadline pause(timing::kReceivePassMs);
  while (running(session) && !pause.expired()) {
    wake_.wait_readable_or_woken(
        TcpSocket::kInvalid,
        platform::clock().real_wait_ms(std::max<uint32_t>(pause.remaining_ms(), 1)));
  }
}

void Connection::receive_loop(uint64_t session) {
  receive_thread_of = this;
  while (running(session)) {
    if (!socket_.valid()) {
      if (reconnect(session)) assembler_.reset();
      pause_between_passes(session);
      continue;
    }
    // A sender shut the link down (a message went out in part).
    if (sends_aborted_.load() != 0) {
      rebuild(session);
      pause_between_passes(session);
      continue;
    }
    StepResult step = StepResult::kNothing;
    bool readable = wake_.wait_readable_or_woken(
        socket_.fd(), platform::clock().real_wait_ms(ticks_until_next_rule()));
    if (!running(session)) break;
    if (readable) {
      if (socket_.check_link() == TcpSocket::LinkState::kLost) {
        rebuild(session);
        pause_between_passes(session);
        continue;
      }
      step = receive_step();
      if (!running(session)) break;
      if (step == StepResult::kStreamBroken) {
        rebuild(session);
        pause_between_passes(session);
        continue;
      }
    }
    bool rebuilt = apply_timer_rules(session);
    // The pause bounds how often a rebuild is tried, and keeps a socket
    // that reports readable without yielding a byte from spinning. After a
    // pass that read, the next wait blocks in poll at once: a reply that
    // follows is read without delay.
    if (rebuilt || (readable && step == StepResult::kNothing)) pause_between_passes(session);
  }
  receive_thread_of = nullptr;
}

}  // namespace parleto
