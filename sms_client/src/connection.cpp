#include "connection.h"

#include "trace.h"

namespace parleto {
namespace {

constexpr int kSendFailed = -1;
constexpr int kCompressionFailed = 0;

// The connection whose receive thread is the calling thread, if any.
thread_local const Connection* receive_thread_of = nullptr;

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  begin_session();
  std::lock_guard<std::mutex> lock(lifecycle_mutex_);
  stop_worker();
  core_.busy = nullptr;
  core_.busy_released = nullptr;
  close_link();
}

uint64_t Connection::begin_session() {
  core_.stop.store(1);
  uint64_t session = core_.session.fetch_add(1) + 1;
  core_.wake.raise();
  // A send of an earlier session still in flight, or waiting for its turn,
  // gives up.
  socket_.wake_senders();
  gateway_.wake_senders();
  return session;
}

bool Connection::on_receive_thread() const {
  return receive_thread_of == this;
}

// Under the lifecycle lock, never on the worker thread.
void Connection::stop_worker() {
  core_.stop.store(1);
  core_.wake.raise();
  if (worker_.joinable()) worker_.join();
}

// Both transports: a sender of an older session may still be in the one
// not chosen last.
void Connection::close_link() {
  socket_.close();
  gateway_.close();
  connected_.store(0);
  core_.clear_busy();
}

// The receive thread cannot join itself, and must not wait for the
// lifecycle lock: its holder may be joining this very thread. The stop flag
// is already set, so the loop ends as soon as the handler returns and no
// rebuild can put a socket back (reconnect checks the flag). The thread
// stays joinable; the next open or close joins it.
void Connection::close_on_receive_thread(const std::function<void()>& also) {
  close_link();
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
  close_link();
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
  core_.clear_busy();
  stop_worker();
  close_link();
  if (request.prepare) request.prepare();

  LinkTarget target;
  target.host = request.host;
  target.connect_limit_ms = request.connect_limit_ms;
  if (request.proxy) target.proxy = *request.proxy;
  if (target.proxy.direct()) target.remote = request.remote;
  Transport* transport = gateway_mode() ? static_cast<Transport*>(&gateway_) : &socket_;
  transport_.store(transport);

  // Taken down before the connect; a raise from here on comes with a new
  // session, which the connect sees as abandonment.
  core_.wake.clear();
  if (!transport->connect(target, session)) return false;
  core_.received.store(0);
  core_.last_send_tick.store(0);
  connected_.store(1);
  core_.stop.store(0);
  // An overtaking call that set the stop flag just before it was cleared
  // above is seen here; one that comes later stops the new thread itself.
  if (!current(session)) {
    core_.stop.store(1);
    close_link();
    return false;
  }
  try {
    worker_ = std::thread([this, transport, session] {
      receive_thread_of = this;
      transport->run(session);
      receive_thread_of = nullptr;
    });
  } catch (const std::system_error&) {
    core_.stop.store(1);
    close_link();
    return false;
  }
  return true;
}

int Connection::send_message(uint8_t command, uint32_t login_id, const Bytes& body, bool compress,
                             const WaitLimit* limit) {
  // A host send without a session of its own belongs to the link of the
  // moment: replacing or closing it abandons the send.
  return send_in(core_.session.load(), command, login_id, body, compress, limit);
}

int Connection::send_message_in_session(uint64_t session, uint8_t command, uint32_t login_id,
                                        const Bytes& body, bool compress, const WaitLimit* limit) {
  return send_in(session, command, login_id, body, compress, limit);
}

int Connection::send_in(uint64_t session, uint8_t command, uint32_t login_id, const Bytes& body,
                        bool compress, const WaitLimit* limit) {
  auto message = build_message(command, login_id, body, compress);
  if (!message) return kCompressionFailed;
  if (!current(session)) return kSendFailed;
  return transport_.load()->send(*message, session, limit, TurnMode::kWait);
}

}  // namespace parleto
