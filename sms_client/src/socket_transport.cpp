#include "socket_transport.h"

#include <algorithm>

#include "body_layouts.h"
#include "platform/clock.h"
#include "proxy_tunnel.h"
#include "trace.h"

namespace parleto {
namespace {

constexpr int kSendFailed = -1;
constexpr int kNothingSent = 0;

}  // namespace

// Never waits: the sender holding the turn sees its socket fail or is
// woken, gives up and releases the turn.
void SocketTransport::abort_sends() {
  {
    std::lock_guard<std::mutex> lock(socket_mutex_);
    sends_aborted_.store(1);
    socket_.shut_down();
  }
  send_wake_.raise();
  sender_turn_.wake();
}

void SocketTransport::wake_senders() {
  send_wake_.raise();
  sender_turn_.wake();
}

bool SocketTransport::sends_abandoned(uint64_t session) const {
  return !core_.current(session) || sends_aborted_.load() != 0;
}

void SocketTransport::install_socket(TcpSocket socket) {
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

void SocketTransport::close() {
  abort_sends();
  install_socket(TcpSocket());
}

// The service as the host named it, with the address it resolved to:
// "sms.example:2036 (192.0.2.1)", or "192.0.2.1:2036" for a dotted address;
// through a proxy, "sms.example:2036 through the proxy 192.0.2.7:1080".
std::string SocketTransport::service_label() const {
  const std::string named = host_ + ":" + std::to_string(kServerPort);
  if (!proxy_.direct()) {
    std::string label =
        named + " through the proxy " + proxy_.host + ":" + std::to_string(proxy_.port);
    if (proxy_.address &&
        describe(*proxy_.address) != proxy_.host + ":" + std::to_string(proxy_.port))
      label += " (" + describe(*proxy_.address) + ")";
    return label;
  }
  if (!remote_) return named;
  const std::string address = describe(*remote_);
  if (host_.empty() || named == address) return address;
  return named + " (" + address.substr(0, address.rfind(':')) + ")";
}

TcpSocket SocketTransport::open_link(const std::function<bool()>& abandoned, std::string& failure,
                                     std::string& label) {
  if (proxy_.direct()) {
    // Resolved by Sms_Connect; only a rebuild after the host switched from
    // a proxy to a direct connection looks the name up here.
    if (!remote_) {
      std::string why;
      remote_ = resolve_remote(host_, kServerPort, &why);
      if (!remote_) {
        label = service_label();
        failure = "cannot resolve the host name: " + why;
        return TcpSocket();
      }
    }
    label = service_label();
    return TcpSocket::connect_to(*remote_, connect_limit_ms_, core_.wake, abandoned, &failure);
  }
  label = service_label();
  if (!proxy_.address) {
    failure = "the proxy host does not resolve or the proxy settings were refused";
    return TcpSocket();
  }
  // The handshake is part of the connect: one time limit for both.
  platform::Deadline limit(connect_limit_ms_);
  TcpSocket socket =
      TcpSocket::connect_to(*proxy_.address, connect_limit_ms_, core_.wake, abandoned, &failure);
  if (!socket.valid()) {
    failure = "proxy: " + failure;
    return socket;
  }
  TunnelTarget target;
  target.host = host_;
  target.port = kServerPort;
  std::string why;
  if (!open_tunnel(
          socket, proxy_, target, core_.wake, [&] { return abandoned() || limit.expired(); },
          &why)) {
    failure = "proxy handshake: " + why;
    if (limit.expired() && !abandoned())
      failure += " (no tunnel within " + std::to_string(connect_limit_ms_) + " ms)";
    return TcpSocket();
  }
  return socket;
}

bool SocketTransport::connect(const LinkTarget& target, uint64_t session) {
  host_ = target.host;
  remote_ = target.remote;
  proxy_ = target.proxy;
  connect_limit_ms_ = target.connect_limit_ms;
  last_reconnect_failure_.clear();
  std::string failure, label;
  TcpSocket socket = open_link([this, session] { return !core_.current(session); }, failure, label);
  if (!socket.valid()) {
    trace_note("connect " + label + " failed: " + failure);
    return false;
  }
  install_socket(std::move(socket));
  assembler_.reset();
  keep_alive_skipped_at_ = 0;
  return true;
}

bool SocketTransport::reconnect(uint64_t session) {
  core_.clear_busy();
  core_.reconnects.fetch_add(1);
  // A proxy set, changed or taken away meanwhile applies from now on.
  proxy_ = proxy_snapshot();
  // Ends early when the connection is being closed or replaced.
  std::string failure, label;
  TcpSocket socket = open_link([this, session] { return !core_.running(session); }, failure, label);
  // Closed while connecting (possibly by the handler on this thread): the
  // new socket is dropped rather than put on a closed connection.
  if (!core_.running(session)) return false;
  bool valid = socket.valid();
  install_socket(std::move(socket));
  // While the service stays away the thread retries every pass; a reason
  // is written when it first comes, not once per attempt.
  if (valid) {
    trace_note("reconnected to " + label);
    last_reconnect_failure_.clear();
  } else if (failure != last_reconnect_failure_) {
    trace_note("reconnect " + label + " failed: " + failure);
    last_reconnect_failure_ = failure;
  }
  return valid;
}

// The link is dropped and connected again with the login id kept; what was
// partly received is discarded.
void SocketTransport::rebuild(uint64_t session) {
  wire_log().note("link lost: reconnecting");
  close();
  reconnect(session);
  assembler_.reset();
}

int SocketTransport::send_loop(const uint8_t* data, size_t count, bool more_follows,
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

int SocketTransport::send(const WireMessage& message, uint64_t session, const WaitLimit* limit,
                          TurnMode mode) {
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
  const HeaderBytes& header = message.header;
  const Bytes& body = message.body;
  // Cleared before the bytes leave so that a fast reply cannot be lost.
  core_.received.store(0);
  wire_log().bytes(">> header", header.data(), header.size());
  if (body_may_be_logged(message.command)) wire_log().bytes(">> body", body.data(), body.size());
  size_t header_out = 0, body_out = 0;
  int result = send_loop(header.data(), header.size(), !body.empty(), limit, session, header_out);
  if (header_out == header.size() && !body.empty())
    result = send_loop(body.data(), body.size(), false, limit, session, body_out);
  const size_t out = header_out + body_out;
  const bool whole = out == header.size() + body.size();
  // Half a message on the wire: whatever follows would be read out of step.
  // Shut down before the turn is released, so that the next sender cannot
  // use the link in between.
  if (!whole && out > 0) {
    wire_log().note(">> message sent in part: closing the link");
    abort_sends();
  }
  sender_turn_.release();
  core_.last_send_tick.store(nonzero_tick());
  if (whole) return result;
  if (out == 0) return result < 0 ? kSendFailed : kNothingSent;
  return kSendFailed;
}

void SocketTransport::send_keep_alive(uint64_t session, TurnMode mode) {
  WaitLimit limit(timing::kSendLoopLimitMs);
  // Its body carries no login id: the id of the moment is the one.
  auto message = build_message(command::kKeepAlive, core_.login_id.load(),
                               encode_keep_alive(platform::tick_ms()), true);
  int sent = message ? send(*message, session, &limit, mode) : kNothingSent;
  // Skipped while a host thread sends; tried again a step later.
  keep_alive_skipped_at_ = mode == TurnMode::kIfFree && sent == 0 ? nonzero_tick() : 0;
}

// Reads until one message is complete or nothing more is waiting: a header
// and the body behind it are taken in the same pass.
SocketTransport::StepResult SocketTransport::receive_step() {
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
    core_.deliver(step.message);
    return result;
  }
}

uint32_t SocketTransport::ticks_until_next_rule() const {
  uint32_t last_send = core_.last_send_tick.load();
  uint32_t wait = timing::kLongestIdleWaitMs;
  if (last_send == 0) return wait;
  uint32_t since = ticks_since_recorded(last_send);
  auto until = [since](uint32_t limit) { return since > limit ? 0u : limit - since + 1; };
  if (core_.received.load() == 0) wait = std::min(wait, until(timing::kSilentLinkMs));
  uint32_t keep_alive = until(timing::kIdleKeepAliveMs);
  if (keep_alive_skipped_at_ != 0) {
    uint32_t skipped = ticks_since_recorded(keep_alive_skipped_at_);
    keep_alive =
        std::max(keep_alive,
                 skipped > timing::kSendRetryStepMs ? 0u : timing::kSendRetryStepMs - skipped + 1);
  }
  return std::min(wait, keep_alive);
}

bool SocketTransport::apply_timer_rules(uint64_t session) {
  uint32_t last_send = core_.last_send_tick.load();
  if (last_send == 0) return false;
  uint32_t since = ticks_since_recorded(last_send);
  if (core_.received.load() == 0 && since > timing::kSilentLinkMs) {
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
void SocketTransport::pause_between_passes(uint64_t session) {
  platform::Deadline pause(timing::kReceivePassMs);
  while (core_.running(session) && !pause.expired()) {
    core_.wake.wait_readable_or_woken(
        TcpSocket::kInvalid,
        platform::clock().real_wait_ms(std::max<uint32_t>(pause.remaining_ms(), 1)));
  }
}

void SocketTransport::run(uint64_t session) {
  while (core_.running(session)) {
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
    bool readable = core_.wake.wait_readable_or_woken(
        socket_.fd(), platform::clock().real_wait_ms(ticks_until_next_rule()));
    if (!core_.running(session)) break;
    if (readable) {
      if (socket_.check_link() == TcpSocket::LinkState::kLost) {
        rebuild(session);
        pause_between_passes(session);
        continue;
      }
      step = receive_step();
      if (!core_.running(session)) break;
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
}

}  // namespace parleto
